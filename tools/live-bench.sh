#!/bin/bash
# Figures of the live viewer in headless Chromium, every page in one browser, open together:
#  1. from a change on the host's screen to the page's canvas showing it (the engine under Wine
#     shares notepad on a 1024x768 display; median and 95th percentile, split into the engine's
#     part (to a bare WebSocket client of the relay), the relay to the page, and the page's own
#     part (decoding, painting, the frame)), beside noVNC in front of x11vnc on the same display
#     in the same browser, and the ratio of the two;
#  2. decoding in the page: the real engine shares a whole 1920x1080 desktop (notepad maximized,
#     screenfuls of new text) in 32 KB messages, the stream is recorded first, and the page's
#     decoder plays it again and again once the runs of 1 are done: pictures per second.
# usage: tools/live-bench.sh   (LIVE_BENCH_RUNS, 40 by default)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
tools/setup.sh
# The yardstick's server serves this benchmark alone: installed here when missing.
tools/setup.sh x11vnc
tools/build.sh x64 hostbridge_client host winekeeper >/dev/null
tools/build-web.sh
out=build/x64/live-bench
mkdir -p "$out"
session() {
  tools/wine-session.sh build/x64/wineprefix build/x64/tools/winekeeper.exe -- "$@"
}

echo "== recording a 1920x1080 desktop from the engine"
rm -f "$out/desktop-1080p.vgp"
PELLIX_SCREEN=1920x1080x24 session bash -c "cd build/x64/bin &&
  { sleep 3; echo maximize; sleep 2; for i in 1 2 3 4 5 6 7 8; do echo fill \$i; sleep 1; done; echo quit; } |
  ../../../tools/wine-exec ../wineprefix hostbridge_client.exe --seconds 60 --desktop --no-script \
    --live 0 --web Z:$root/build/web --commands --record ../live-bench/desktop-1080p.vgp \
    >../live-bench/record.log 2>&1"
grep -E "recorded|engine " "$out/record.log"

echo "== change on the host's screen -> page canvas; then the recording decoded in the page"
session node tools/browser/live-latency-bench.mjs "${LIVE_BENCH_RUNS:-40}" --decode "$out/desktop-1080p.vgp"
