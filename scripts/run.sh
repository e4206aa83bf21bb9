#!/usr/bin/env bash
# Sets up what is missing, builds the game (only the game: the tests are built by test.sh) and
# runs it under Wine, from a folder of its own, build/play, which is its working directory: what
# the game writes there (poems, pictures, log.txt) stays out of the checkout. On a display
# (DISPLAY set) it opens the game there; without one it runs the game on a private Xvfb screen
# until its first words are drawn, saves a screenshot and ends it.
# The game runs on a Wine prefix of its own (build/play/wineprefix, sharing the build prefix's
# drive C), so that ending it touches no test running on the build's prefix.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
scripts/setup.sh
scripts/build.sh windows quenmira
exe="$root/build/windows/app/quenmira.exe"
scripts/wine-prefix.sh "$root/build/windows/wineprefix"
source scripts/wine-env.sh
play="$root/build/play"
mkdir -p "$play"
export WINEPREFIX="$play/wineprefix"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    quen_private_prefix "$root/build/windows/wineprefix" "$WINEPREFIX"
fi
cd "$play"
if [ -n "${DISPLAY:-}" ]; then
    exec wine "$exe"
fi

shot="$root/build/screenshot.png"
rm -f "$shot"
# Wine's start takes from a few seconds to well over ten on a busy machine: look at the screen
# every second, for up to a minute, until something bright (a word) is on it.
xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
    exe="$1"; shot="$2"
    wine "$exe" </dev/null & game=$!
    drawn=0
    for _ in $(seq 60); do
        sleep 1
        kill -0 $game 2>/dev/null || break
        brightest=$(import -silent -window root png:- 2>/dev/null | convert png:- -colorspace Gray -format "%[fx:int(maxima*255)]" info: 2>/dev/null || true)
        if [ "${brightest:-0}" -ge 60 ]; then drawn=1; break; fi
    done
    if [ $drawn = 1 ]; then
        sleep 1.5  # the title words fade in
        import -silent -window root "$shot"
    fi
    kill $game 2>/dev/null || true
    wineserver -k >/dev/null 2>&1 || true  # the play prefix'"'"'s own server
    wait $game 2>/dev/null || true
' _ "$exe" "$shot"
if [ ! -f "$shot" ]; then
    echo "run: the game drew nothing within a minute on the private Xvfb screen; no screenshot." >&2
    exit 1
fi
echo "run: no display; the game ran on a private Xvfb screen until its first words were drawn. Screenshot: $shot"
