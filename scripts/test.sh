#!/usr/bin/env bash
# Sets up what is missing, builds the three builds and runs every test: the host tests
# (sanitizers), then under Wine on a private Xvfb display the Windows tests and end-to-end tests
# of the MinGW GCC build, its Direct3D tests again on a second Direct3D 11 (Wine's on Vulkan),
# and the tests of the clang build.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
scripts/setup.sh
scripts/build.sh host
scripts/build.sh windows
scripts/build.sh windows-clang

echo "== host tests"
(cd build/host && ctest --output-on-failure --timeout 300)

echo "== Windows tests under Wine (MinGW GCC)"
scripts/wine-prefix.sh "$root/build/windows/wineprefix"
xvfb-run -a -s "-screen 0 1920x1080x24" scripts/test-windows.sh windows

# A second Direct3D 11: Wine's own on its Vulkan renderer, over Mesa's software Vulkan
# (lavapipe, from mesa-vulkan-drivers), which refuses and accepts other things than Wine's
# OpenGL renderer. The Direct3D tests and the end-to-end start and clicks, Escape, F12 and a
# lost device run on it, so what only one implementation accepts shows up (about a minute).
echo "== Direct3D tests under Wine on its Vulkan renderer (MinGW GCC)"
xvfb-run -a -s "-screen 0 1920x1080x24" env WINE_D3D_CONFIG=renderer=vulkan \
    scripts/test-windows.sh windows -LE benchmark \
    -R '^(d3d11_.*|e2e_(start_and_click|escape|picture|device_loss))$'

# The clang build runs every Windows test but, of the end-to-end tests (which drive the same
# program through the same scripts), only the start with its clicks and the exit by Alt+F4.
echo "== Windows tests under Wine (clang)"
scripts/wine-prefix.sh "$root/build/windows-clang/wineprefix"
xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
    scripts/test-windows.sh windows-clang -LE e2e &&
    scripts/test-windows.sh windows-clang -R "^e2e_(start_and_click|close)$"'
