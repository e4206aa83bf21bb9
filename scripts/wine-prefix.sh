#!/usr/bin/env bash
# Makes sure the Wine prefix in the build directory exists and holds the stand-in fonts:
# DejaVu Sans Mono as consola.ttf and DejaVu Sans as Verdana.ttf (never Microsoft's fonts).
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
fonts="$prefix/drive_c/windows/Fonts"
mkdir -p "$fonts"
cp -u /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf "$fonts/consola.ttf"
cp -u /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf "$fonts/Verdana.ttf"
