#!/bin/bash
# Window enumerations and CPU per still minute of the engine sharing a still 1920x1080x24
# desktop, with window events and without them (every change check enumerates then). The CPU
# of the engine's process, this prefix's wineserver and the X server comes from /proc, read
# while the engine marks its still period. Prints a markdown table.
# usage: tools/still-bench.sh [seconds per run, 60 by default]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
tools/setup.sh
tools/build.sh x64 still_desktop_bench winekeeper
seconds=${1:-60}
markers=$(mktemp -d)
trap 'rm -rf "$markers"' EXIT
PELLIX_SCREEN=1920x1080x24 tools/wine-session.sh build/x64/wineprefix \
  build/x64/tools/winekeeper.exe -- \
  bash -c 'cd build/x64/bin
    seconds=$1 markers=$2
    server=
    for pid in $(pgrep wineserver); do  # the one serving this prefix
      tr "\0" "\n" </proc/$pid/environ 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" && server=$pid
    done
    xserver=$(pgrep -P $PPID -x Xvfb)
    ticks() { cut -d" " -f14,15 /proc/$1/stat | awk "{ print \$1 + \$2 }"; }
    wait_for() { while [ ! -e "$1" ] && kill -0 $engine 2>/dev/null; do sleep 0.05; done; }
    echo "| mode | enumerations/min | engine CPU s/min | wineserver s/min | Xvfb s/min |"
    echo "|---|---|---|---|---|"
    for mode in no-events events; do
      rm -f "$markers"/start "$markers"/end
      ../../../tools/wine-exec ../wineprefix still_desktop_bench.exe $mode $seconds \
        "Z:$(echo "$markers" | tr / \\\\)" 2>>../still-bench.err &
      engine=$!
      wait_for "$markers"/start
      e0=$(ticks $engine) s0=$(ticks $server) x0=$(ticks $xserver)
      wait_for "$markers"/end
      e1=$(ticks $engine) s1=$(ticks $server) x1=$(ticks $xserver)
      wait $engine || true
      read n0 _ <"$markers"/start
      read n1 hooked <"$markers"/end
      awk -v m="$hooked" -v n=$((n1 - n0)) -v e=$((e1 - e0)) -v s=$((s1 - s0)) -v x=$((x1 - x0)) \
        -v t="$seconds" "BEGIN { f = 60 / t; printf \"| %s | %.0f | %.2f | %.2f | %.2f |\\n\", \
          m, n * f, e * f / 100, s * f / 100, x * f / 100 }"
    done' bench "$seconds" "$markers" | tee build/x64/still-bench.md
