#!/bin/bash
# Builds the Windows Installer packages of both widths with wixl and checks them with msiinfo and
# msidump: build/packages/Pellix-Client-<version>-x64.msi (the x86_64 build) and -x86.msi (the
# i686 build). The version is the build's own (cmake/PellixVersion.cmake).
# usage: tools/package.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
tools/setup.sh >/dev/null
mkdir -p build/packages
for config in x64 x86; do
  tools/build.sh "$config" pellix_package
  manifest=build/$config/installer/manifest.json
  read -r version arch < <(python3 -c 'import json,sys; m = json.load(open(sys.argv[1]))
print(m["version"], m["arch"])' "$manifest")
  package=build/$config/installer/Pellix-Client-$version-$arch.msi
  python3 installer/check_package.py --manifest "$manifest" "$package"
  cp "$package" build/packages/
  echo "package.sh: build/packages/$(basename "$package") ($(stat -c %s "$package") bytes)"
done
