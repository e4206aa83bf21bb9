#!/usr/bin/env bash
# Runs the Windows build's ctest inside an X display (xvfb-run starts it). Warms the Wine
# prefix outside ctest, since the first Wine start under ctest can hang, and ends the
# wineserver afterwards.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
export WINEPREFIX="$root/build/windows/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wine wineboot </dev/null >/dev/null 2>&1 || true
cd "$root/build/windows"
ctest --output-on-failure --timeout 300 "$@"
