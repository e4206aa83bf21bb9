#!/usr/bin/env bash
# The game's simulator (tests/sim): builds it in the host build and plays games.
#   scripts/simulate.sh --seed S          replay one game from its seed
#   scripts/simulate.sh --replay FILE     replay a saved game (a cut-down failure)
#   scripts/simulate.sh --games N         N games from seed 1 (what the test command plays)
#   scripts/simulate.sh --seconds N       new seeds for N seconds on every core
# A failure prints its seed and frame, and is cut down and saved as sim-failure-<seed>.txt in
# the current folder; copy it to tests/sim/cases/ to keep it as a regression case.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" host quen_sim >/dev/null
args=("$@")
for a in "$@"; do
    if [ "$a" = --seconds ]; then args+=(--jobs "$(nproc)"); fi
done
exec "$root/build/host/tests/sim/quen_sim" "${args[@]}"
