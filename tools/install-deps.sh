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
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
  dbus at-spi2-core python3-gi gir1.2-atspi-2.0 xdotool
  locales
)

# The window's tests run it in Chinese and under a locale with a decimal comma.
locales=(zh_CN.UTF-8 de_DE.UTF-8)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
missing_locales=()
for l in "${locales[@]}"; do
  # locale -a spells them in lower case without the dash: zh_CN.utf8.
  locale -a 2>/dev/null | grep -qix "${l/UTF-8/utf8}" || missing_locales+=("$l")
done
[ ${#missing[@]} -eq 0 ] && [ ${#missing_locales[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "need root or sudo to install: ${missing[*]} ${missing_locales[*]}" >&2; exit 1; }
  sudo=sudo
fi
if [ ${#missing[@]} -ne 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ ${#missing_locales[@]} -ne 0 ]; then
  for l in "${missing_locales[@]}"; do
    # Uncommented in /etc/locale.gen, so that a later locale-gen keeps it; added when the list lacks it.
    if grep -q "^# *$l UTF-8" /etc/locale.gen 2>/dev/null; then
      $sudo sed -i "s/^# *\($l UTF-8\)/\1/" /etc/locale.gen
    elif ! grep -q "^$l UTF-8" /etc/locale.gen 2>/dev/null; then
      echo "$l UTF-8" | $sudo tee -a /etc/locale.gen >/dev/null
    fi
  done
  $sudo locale-gen
fi
