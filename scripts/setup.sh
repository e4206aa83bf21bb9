#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks for building, running and testing Quenmira.
# Fast and silent when everything is there. With --fuzz, also the fuzzer runtime that
# scripts/fuzz.sh needs.
set -euo pipefail

packages=(
    cmake ninja-build g++ g++-mingw-w64-x86-64-posix clang lld python3
    wine wine64 xvfb xauth xdotool x11-utils imagemagick xclip
    libstb-dev libgtest-dev libbenchmark-dev libimgui-dev fonts-dejavu-core zlib1g-dev
    libz-mingw-w64-dev
)
if [ "${1:-}" = --fuzz ]; then
    packages+=(libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi
