#!/usr/bin/env bash
# Installs what the build, the tests and the program need from Debian's packages. Safe to run again:
# when every package is already there it does nothing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config clang libclang-rt-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libxvidcore-dev
  libwxgtk3.2-dev libx11-dev libgtk-3-dev
  libgtest-dev libgmock-dev
  ffmpeg xvfb xauth time
  fonts-wqy-microhei
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  dbus at-spi2-core python3-gi gir1.2-atspi-2.0 xdotool
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo=sudo
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
