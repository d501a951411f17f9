#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need. Quick and
# silent when everything is present; runs apt-get update only when something
# is missing.
set -euo pipefail

# genisoimage also brings isoinfo, which the virtual disc's tests use to list
# the image they write.
packages=(
  g++ cmake ninja-build pkg-config
  libsdl2-dev libimgui-dev libsoundtouch-dev libstb-dev zlib1g-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb x11-utils xdotool binutils-mipsel-linux-gnu gcc-mipsel-linux-gnu genisoimage ffmpeg
  clang libclang-rt-14-dev
  libosmesa6-dev xdotool
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
