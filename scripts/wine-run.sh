#!/usr/bin/env bash
# Runs a Windows executable under Wine with the build directory's prefix. ctest uses it as the
# cross-compiling emulator. The prefix is WINEPREFIX when set (scripts/test-windows.sh gives each
# run its own), else the one next to the executable's build tree.
set -euo pipefail
exe="$1"; shift
source "$(dirname "$0")/wine-env.sh"
if [ -z "${WINEPREFIX:-}" ]; then
    dir="$(cd "$(dirname "$exe")" && pwd)"
    while [ "$dir" != "/" ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir="$(dirname "$dir")"; done
    export WINEPREFIX="$dir/wineprefix"
fi
exec wine "$exe" "$@"
