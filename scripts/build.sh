#!/usr/bin/env bash
# Configures and builds one preset: host or windows. Usage: build.sh PRESET
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
preset="$1"
if [ ! -f "build/$preset/CMakeCache.txt" ]; then
    cmake --preset "$preset" >/dev/null
fi
cmake --build "build/$preset" -- -j"$(nproc)"
