#!/bin/bash
# Window enumerations and CPU per still minute of the engine sharing a still 1920x1080x24
# desktop, with window events and without them. Prints a markdown table.
# usage: tools/still-bench.sh [seconds per run, 60 by default]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
tools/setup.sh
tools/build.sh x64 still_desktop_bench winekeeper
seconds=${1:-60}
PELLIX_SCREEN=1920x1080x24 tools/wine-session.sh build/x64/wineprefix \
  build/x64/tools/winekeeper.exe -- \
  bash -c 'cd build/x64/bin
    server=
    for pid in $(pgrep wineserver); do  # the one serving this prefix
      tr "\0" "\n" </proc/$pid/environ 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" && server=$pid
    done
    xserver=$(pgrep -P $PPID -x Xvfb)
    echo "| mode      | enumerations/min | engine CPU s/min | wineserver s/min | Xvfb s/min |"
    echo "|---|---|---|---|---|"
    for mode in no-events events; do
      ../../../tools/wine-exec ../wineprefix still_desktop_bench.exe $mode '"$seconds"' \
        $server $xserver 2>>../still-bench.err
    done' | tee build/x64/still-bench.md
