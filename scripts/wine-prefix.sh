#!/usr/bin/env bash
# Makes sure the Wine prefix in the build directory exists, has a Documents folder of its own,
# and holds the stand-in fonts: DejaVu Sans Mono as consola.ttf and DejaVu Sans as Verdana.ttf
# (never Microsoft's fonts).
# Usage: wine-prefix.sh PREFIX_DIR
set -euo pipefail
if [ $# -ne 1 ]; then
    echo "usage: scripts/wine-prefix.sh PREFIX_DIR (e.g. build/windows/wineprefix)" >&2
    exit 2
fi
prefix="$1"
dejavu=/usr/share/fonts/truetype/dejavu
if [ ! -f "$dejavu/DejaVuSansMono.ttf" ] || [ ! -f "$dejavu/DejaVuSans.ttf" ]; then
    echo "wine-prefix.sh: the DejaVu fonts are missing from $dejavu: run scripts/setup.sh" >&2
    exit 1
fi
source "$(dirname "$0")/wine-env.sh"
# Wine takes only an absolute WINEPREFIX.
mkdir -p "$prefix"
prefix="$(cd "$prefix" && pwd)"
export WINEPREFIX="$prefix"
if [ ! -f "$prefix/system.reg" ]; then
    wineboot -i </dev/null >/dev/null 2>&1 || true
    wineserver -w || true
    if [ ! -f "$prefix/system.reg" ]; then
        echo "wine-prefix.sh: wineboot made no prefix at $prefix (is Wine installed? scripts/setup.sh)" >&2
        exit 1
    fi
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
cp -u "$dejavu/DejaVuSansMono.ttf" "$fonts/consola.ttf"
cp -u "$dejavu/DejaVuSans.ttf" "$fonts/Verdana.ttf"
