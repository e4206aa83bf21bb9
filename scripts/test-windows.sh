#!/usr/bin/env bash
# Runs a Windows build's ctest inside an X display (xvfb-run starts it). Warms the Wine prefix
# outside ctest, since the first Wine start under ctest can hang, and ends the wineserver
# afterwards. Usage: test-windows.sh [windows|windows-clang] [ctest options]; the build
# defaults to windows (MinGW GCC). Each test executable gets one retry: Wine on a loaded machine
# has failed a start-up now and then; a test that fails twice fails the run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build=windows
case "${1:-}" in
    windows|windows-clang) build="$1"; shift ;;
esac
export WINEPREFIX="$root/build/$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wine wineboot </dev/null >/dev/null 2>&1 || true
cd "$root/build/$build"
ctest --output-on-failure --timeout 300 --repeat until-pass:2 "$@"
