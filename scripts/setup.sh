#!/usr/bin/env bash
# Installs what a fresh Debian 12 (bookworm) machine lacks for building, running and testing
# Quenmira, with apt-get: as root, or through sudo. Fast and silent when everything is there.
# With --fuzz, also the fuzzer runtime that scripts/fuzz.sh needs.
set -euo pipefail

packages=(
    cmake ninja-build g++ g++-mingw-w64-x86-64-posix clang lld python3
    wine wine64 xvfb xauth xdotool x11-utils imagemagick xclip
    libstb-dev libgtest-dev libbenchmark-dev libimgui-dev fonts-dejavu-core fonts-droid-fallback zlib1g-dev
    mesa-vulkan-drivers locales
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
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null 2>&1; then
            echo "setup: installing packages needs root: run scripts/setup.sh as root, or install" \
                 "sudo and give this user its rights (as root: apt-get install sudo; adduser $(id -un) sudo)" >&2
            exit 1
        fi
        sudo="sudo"
    fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# The end-to-end tests play a Japanese player too: Wine takes the player's language from the
# Unix locale, which must exist.
if ! locale -a 2>/dev/null | grep -qix 'ja_JP.utf8'; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    echo "setup: making the ja_JP.UTF-8 locale"
    $sudo localedef -i ja_JP -f UTF-8 ja_JP.UTF-8
fi
