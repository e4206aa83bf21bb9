#!/usr/bin/env bash
# Runs a Windows build's ctest inside an X display (xvfb-run starts it). The run gets a Wine
# prefix of its own, made from the build's (build/<build>/wineprefix, which scripts/wine-prefix.sh
# sets up): warmed outside ctest, since the first Wine start under ctest can hang, and its
# wineserver ended afterwards, which touches no game or test started on the build's prefix.
# Usage: test-windows.sh [BUILD] [ctest options]: BUILD is a folder under build/ (windows, the
# default, for MinGW GCC; windows-clang; or one configured by hand for the MinGW toolchain).
# The build and its prefix must exist: scripts/build.sh BUILD, then scripts/wine-prefix.sh
# build/BUILD/wineprefix (scripts/test.sh does both). Each test executable gets one retry: Wine
# on a loaded machine has failed a start-up now and then; a test that fails twice fails the run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/wine-env.sh"
build=windows
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
    build="$1"; shift
fi
if [ ! -f "$root/build/$build/CMakeCache.txt" ]; then
    echo "test-windows.sh: no build at build/$build: build it first (scripts/build.sh $build)" >&2
    exit 1
fi
if [ ! -f "$root/build/$build/wineprefix/system.reg" ]; then
    echo "test-windows.sh: no Wine prefix at build/$build/wineprefix: make it first" \
         "(scripts/wine-prefix.sh build/$build/wineprefix)" >&2
    exit 1
fi
run_prefix="$(mktemp -d "${TMPDIR:-/tmp}/quen_test_prefix_XXXXXX")"
# The run's own wineserver only: never one of a prefix that WINEPREFIX did not name yet.
trap 'if [ "${WINEPREFIX:-}" = "$run_prefix" ]; then wineserver -k >/dev/null 2>&1 || true; fi
      rm -rf "$run_prefix"' EXIT
quen_private_prefix "$root/build/$build/wineprefix" "$run_prefix"
export WINEPREFIX="$run_prefix"
wine wineboot </dev/null >/dev/null 2>&1 || true
cd "$root/build/$build"
ctest --output-on-failure --timeout 300 --repeat until-pass:2 "$@"
