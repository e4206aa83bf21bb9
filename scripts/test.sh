#!/usr/bin/env bash
# Sets up what is missing, builds both builds and runs every test: the host tests (sanitizers),
# then the Windows tests and the end-to-end tests under Wine on a private Xvfb display.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
scripts/setup.sh
scripts/build.sh host
scripts/build.sh windows

echo "== host tests"
(cd build/host && ctest --output-on-failure --timeout 300)

echo "== Windows tests under Wine"
scripts/wine-prefix.sh "$root/build/windows/wineprefix"
xvfb-run -a -s "-screen 0 1920x1080x24" scripts/test-windows.sh
