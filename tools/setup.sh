#!/bin/bash
# Installs the Debian packages this project needs that the machine lacks. Safe to run again.
# usage: setup.sh [package...]   (packages given: those instead, e.g. a benchmark's own)
# Where the machine runs 32-bit programs it also adds the i386 architecture and 32-bit Wine, which
# runs the deliverables' own width (i686) beside wine64 in the same prefix.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
packages=(cmake ninja-build ccache clang-14 libclang-rt-14-dev googletest libbenchmark-dev
  g++-mingw-w64-x86-64 g++-mingw-w64-i686 mingw-w64-tools
  wine wine64 wine64-tools xvfb xauth xdotool libpng-dev x11-apps netpbm
  xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils
  emscripten chromium libboost1.74-dev msitools wixl)
sudo=
[ "$(id -u)" -ne 0 ] && sudo=sudo
if [ $# -gt 0 ]; then
  packages=("$@")
elif "$here/runs-32bit.sh"; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "setup: adding the i386 architecture for 32-bit Wine"
    $sudo dpkg --add-architecture i386
  fi
  packages+=(wine32:i386)
else
  echo "setup: this machine does not run 32-bit programs: no 32-bit Wine"
fi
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
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "setup: done"
