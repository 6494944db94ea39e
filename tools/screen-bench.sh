#!/bin/bash
# Figures of the screen pipeline under Wine on a 1920x1080x24 display (CPU while sharing, idle
# scan, change latency, full-screen repaint). Prints a table.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
tools/setup.sh
tools/build.sh x64 screen_pipeline_bench winekeeper
PELLIX_SCREEN=${PELLIX_SCREEN:-1920x1080x24} tools/wine-session.sh build/x64/wineprefix \
  build/x64/tools/winekeeper.exe -- \
  bash -c "cd build/x64/bin && ../../../tools/wine-exec ../wineprefix screen_pipeline_bench.exe \
    >../screen-bench.log 2>&1"
cat build/x64/screen-bench.log
