#!/bin/bash
# Installs the Debian packages this project needs that the machine lacks. Safe to run again.
# usage: setup.sh [package...]   (packages given: those instead, e.g. a benchmark's own)
set -euo pipefail
packages=(cmake ninja-build clang-14 libclang-rt-14-dev googletest libbenchmark-dev
  g++-mingw-w64-x86-64 g++-mingw-w64-i686 mingw-w64-tools
  wine wine64 wine64-tools xvfb xauth xdotool libpng-dev x11-apps netpbm
  xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils
  emscripten chromium libboost1.74-dev msitools wixl)
[ $# -gt 0 ] && packages=("$@")
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi
echo "setup: installing ${missing[*]}"
sudo=
[ "$(id -u)" -ne 0 ] && sudo=sudo
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "setup: done"
