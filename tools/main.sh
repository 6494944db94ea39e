#!/bin/bash
# The main job: installs what is missing, builds every module for both Windows widths and says
# what it built. (The host engine's live run joins here once the engine can share.)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
tools/setup.sh
tools/build.sh x64
tools/build.sh x86
echo "== built"
for config in x64 x86; do
  find "build/$config" \( -name '*.exe' -o -name '*.dll' \) -not -path '*/googletest/*' \
    -not -path '*/wineprefix/*' -not -name '*_test.exe' -printf "$config  %P  %s bytes\n" | sort
done
