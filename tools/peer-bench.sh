#!/bin/bash
# The engine against its peers on one 1920x1080x24 Xvfb display, in one run: the engine sharing
# the whole desktop under Wine (through the main job's client and its live relay; 24-bit output
# in 32 KB messages, then 8-bit in 4 KB), x11vnc and TigerVNC's x0vncserver serving the same
# display (loopback only, no password). A change maker under Wine types into notepad (WM_CHAR
# messages), moves it and repaints it maximized; the driver also types into focused notepad
# through real X key events (xdotool: a key, and words a key every 40 ms); each change is made
# once and seen by the three viewers at once.
# Prints a markdown table (exact and first-update times, bytes, CPU with the screen still and
# busy, ratios to x11vnc) and leaves the raw figures in build/x64/peer-bench/. About 10 minutes.
# usage: tools/peer-bench.sh
#   PEER_BENCH_RUNS (30), PEER_BENCH_FILL_RUNS (20), PEER_BENCH_IDLE_SECONDS (60),
#   PEER_BENCH_BUSY_SECONDS (20), PEER_BENCH_EIGHT_BIT_RUNS (10) and
#   PEER_BENCH_EIGHT_BIT_FILL_RUNS (6; 0 leaves the 8-bit pass out) shorten it for a quick look.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
tools/setup.sh
# The peers and the viewers' libraries serve this benchmark alone: installed here when missing.
tools/setup.sh x11vnc tigervnc-scraping-server libvncserver-dev libx11-dev libxext-dev libxdamage-dev \
  xdotool
tools/build.sh x64 hostbridge_client host winekeeper peer_change_maker
tools/build.sh bench peer_bench
out=$root/build/x64/peer-bench
mkdir -p "$out"
rm -f "$out"/*.log "$out"/*.csv "$out"/*.png "$out"/table.md
# The driver finds the session's X server as the session script's child.
PELLIX_SCREEN=1920x1080x24 tools/wine-session.sh build/x64/wineprefix build/x64/tools/winekeeper.exe -- \
  bash -c 'exec "$0" --out "$1" --prefix "$WINEPREFIX" --wine-exec "$2" --bin "$3" --web "$4" \
    --change-maker "$5" --xvfb-pid "$(pgrep -P $PPID -x Xvfb)" --runs "$6" --fill-runs "$7" \
    --idle-seconds "$8" --busy-seconds "$9" --eight-bit-runs "${10}" \
    --eight-bit-fill-runs "${11}"' \
  "$root/build/bench/tools/peerbench/peer_bench" "$out" "$root/tools/wine-exec" \
  "$root/build/x64/bin" "$root/build/web" "$root/build/x64/tools/peerbench/peer_change_maker.exe" \
  "${PEER_BENCH_RUNS:-30}" "${PEER_BENCH_FILL_RUNS:-20}" "${PEER_BENCH_IDLE_SECONDS:-60}" \
  "${PEER_BENCH_BUSY_SECONDS:-20}" "${PEER_BENCH_EIGHT_BIT_RUNS:-10}" \
  "${PEER_BENCH_EIGHT_BIT_FILL_RUNS:-6}"
echo "raw figures: $out/runs.csv, $out/cpu.csv; table: $out/table.md"
