#!/usr/bin/env bash
# Runs a Windows build's ctest inside an X display (xvfb-run starts it). The run gets a Wine
# prefix of its own, made from the build's (build/<build>/wineprefix, which scripts/wine-prefix.sh
# sets up): warmed outside ctest, since the first Wine start under ctest can hang, and its
# wineserver ended afterwards, which touches no game or test started on the build's prefix.
# Usage: test-windows.sh [windows|windows-clang] [ctest options]; the build defaults to windows
# (MinGW GCC). Each test executable gets one retry: Wine on a loaded machine has failed a
# start-up now and then; a test that fails twice fails the run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/wine-env.sh"
build=windows
case "${1:-}" in
    windows|windows-clang) build="$1"; shift ;;
esac
run_prefix="$(mktemp -d /tmp/quen_test_prefix_XXXXXX)"
quen_private_prefix "$root/build/$build/wineprefix" "$run_prefix"
export WINEPREFIX="$run_prefix"
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$run_prefix"' EXIT
wine wineboot </dev/null >/dev/null 2>&1 || true
cd "$root/build/$build"
ctest --output-on-failure --timeout 300 --repeat until-pass:2 "$@"
