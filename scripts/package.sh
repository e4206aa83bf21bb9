#!/usr/bin/env bash
# Sets up what is missing, builds the game and makes the players' package:
# dist/quenmira-<version>-windows-x64.zip with quenmira.exe (statically linked), README.txt and
# THIRD-PARTY-NOTICES.txt. The version is the CMake project's.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
scripts/setup.sh
scripts/build.sh windows quen_package
name="$(cat build/windows/dist/package-name.txt)"  # written by CMake with the project's version
mkdir -p dist
cp "build/windows/dist/$name" dist/
echo "package: dist/$name"
