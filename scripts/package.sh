#!/usr/bin/env bash
# Sets up what is missing, builds the game and makes the players' package:
# dist/quenmira-<version>-windows-x64.zip, which unpacks into quenmira-<version>/ with
# quenmira.exe (statically linked and stripped), README.txt and THIRD-PARTY-NOTICES.txt, and
# beside it the unstripped program, for reading crash dumps. The version is the CMake project's.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
scripts/setup.sh
scripts/build.sh windows quen_package
name="$(cat build/windows/dist/package-name.txt)"  # written by CMake with the project's version
mkdir -p dist
cp "build/windows/dist/$name" "build/windows/dist/${name%.zip}-unstripped.exe" dist/
echo "package: dist/$name ($(stat -c %s "dist/$name") bytes)"
echo "unstripped program: dist/${name%.zip}-unstripped.exe"
