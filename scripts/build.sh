#!/usr/bin/env bash
# Configures and builds one preset (host, windows or windows-clang): every target, or only the
# targets named after it. Usage: build.sh PRESET [TARGET ...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
usage="usage: scripts/build.sh host|windows|windows-clang [TARGET ...]"
if [ $# -lt 1 ]; then
    echo "$usage" >&2
    exit 2
fi
preset="$1"; shift
case "$preset" in
    host|windows|windows-clang) ;;
    *) echo "build.sh: unknown preset '$preset'; $usage" >&2; exit 2 ;;
esac
if [ ! -f "build/$preset/CMakeCache.txt" ]; then
    cmake --preset "$preset" >/dev/null
fi
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "build/$preset" "${targets[@]}" -- -j"$(nproc)"
