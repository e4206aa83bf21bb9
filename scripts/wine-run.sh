#!/usr/bin/env bash
# Runs a Windows executable under Wine with the build directory's prefix. ctest uses it as the
# cross-compiling emulator. The prefix is WINEPREFIX when set (scripts/test-windows.sh gives each
# run its own), else the one next to the executable's build tree.
set -euo pipefail
if [ $# -lt 1 ] || [ ! -f "$1" ]; then
    echo "usage: scripts/wine-run.sh PROGRAM.exe [ARGUMENTS] (no such file: '${1:-}')" >&2
    exit 2
fi
exe="$1"; shift
source "$(dirname "$0")/wine-env.sh"
if [ -z "${WINEPREFIX:-}" ]; then
    dir="$(cd "$(dirname "$exe")" && pwd)"
    while [ "$dir" != "/" ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir="$(dirname "$dir")"; done
    if [ ! -f "$dir/CMakeCache.txt" ]; then
        echo "wine-run.sh: $exe is in no build folder, whose Wine prefix it would use: set" \
             "WINEPREFIX" >&2
        exit 1
    fi
    export WINEPREFIX="$dir/wineprefix"
fi
exec wine "$exe" "$@"
