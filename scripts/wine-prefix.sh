#!/usr/bin/env bash
# Makes sure the Wine prefix in the build directory exists, has a Documents folder of its own,
# and holds the stand-in fonts: DejaVu Sans Mono as consola.ttf and DejaVu Sans as Verdana.ttf
# (never Microsoft's fonts).
# Usage: wine-prefix.sh PREFIX_DIR
set -euo pipefail
prefix="$1"
source "$(dirname "$0")/wine-env.sh"
export WINEPREFIX="$prefix"
if [ ! -f "$prefix/system.reg" ]; then
    mkdir -p "$prefix"
    wineboot -i </dev/null >/dev/null 2>&1 || true
    wineserver -w || true
fi
# A fresh prefix links Documents (and the other shell folders) to $HOME: the game keeps its
# poems in Documents, which must be a folder of the prefix's own, never the home folder.
for user in "$prefix"/drive_c/users/*/; do
    documents="${user}Documents"
    if [ -L "$documents" ]; then
        rm "$documents"
        mkdir "$documents"
    fi
done
fonts="$prefix/drive_c/windows/Fonts"
mkdir -p "$fonts"
cp -u /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf "$fonts/consola.ttf"
cp -u /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf "$fonts/Verdana.ttf"
