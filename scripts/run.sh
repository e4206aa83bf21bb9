#!/usr/bin/env bash
# Sets up what is missing, builds the game and runs it under Wine. On a display (DISPLAY set)
# it opens the game there; without one it runs the game for a few seconds on a private Xvfb
# screen and saves a screenshot.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
scripts/setup.sh
scripts/build.sh windows
exe="$root/build/windows/app/quenmira.exe"
if [ ! -f "$exe" ]; then
    echo "run: the game is not built yet (no $exe); the libraries and tests are." >&2
    exit 1
fi
prefix="$root/build/windows/wineprefix"
scripts/wine-prefix.sh "$prefix"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ -n "${DISPLAY:-}" ]; then
    exec wine "$exe"
fi
shot="$root/build/screenshot.png"
xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
    wine "$1" & pid=$!
    sleep 8
    import -window root "$2"
    kill $pid 2>/dev/null || true
    wineserver -k >/dev/null 2>&1 || true
' _ "$exe" "$shot"
echo "run: no display; the game ran for a few seconds on Xvfb. Screenshot: $shot"
