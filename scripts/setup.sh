#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Quorvane
# needs, and only those that are missing. Runs as root or through sudo.
set -euo pipefail

packages=(
    # toolchain and test frameworks
    build-essential cmake pkg-config git ccache
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    # JUCE and the libraries it links on Linux
    juce-modules-source
    libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev
    libxinerama-dev libxrandr-dev libxcursor-dev libgl-dev
    zlib1g-dev libflac-dev libvorbis-dev libogg-dev
    # speech libraries and their data
    flite1-dev libespeak-ng-dev espeak-ng-data
    # fonts: JUCE finds them through fontconfig at run time
    fontconfig-config fonts-dejavu-core fonts-dseg
    # a virtual X display, under which the editor's tests paint and click
    xvfb xauth
    # a Windows cross compiler, which checks that the core builds for Windows
    g++-mingw-w64-x86-64-posix
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
    sudo=()
elif command -v sudo >/dev/null 2>&1; then
    sudo=(sudo)
else
    echo "These packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" \
    || "${sudo[@]}" apt-get install -y -qq "${missing[@]}"
