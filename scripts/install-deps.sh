#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libsqlite3-dev libhidapi-dev libudev-dev libsbc-dev libminizip-dev zlib1g-dev
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libboost-dev libcpp-httplib-dev libpng-dev libjpeg62-turbo-dev
  googletest libgmock-dev libbenchmark-dev strace
  clang libclang-rt-14-dev
  openssl
  dbus libsdbus-c++-dev libsystemd-dev
  xvfb openbox xclip xdotool imagemagick libgtk-3-dev libxtst-dev libxi-dev fonts-wqy-microhei
  libwebkit2gtk-4.1-dev libayatana-appindicator3-dev python3-dbus python3-gi gir1.2-gtk-3.0
  libpulse-dev pulseaudio pulseaudio-utils libespeak-ng-dev espeak-ng-data
  libpocketsphinx-dev pocketsphinx-en-us espeak-ng sox
  dpkg-dev file lintian appstream desktop-file-utils
  python3-aiosmtpd locales
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
else
  echo "Missing packages. Install them with:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
