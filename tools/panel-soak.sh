#!/bin/bash
# The real host.dll with the real HostingPanel.dll, started and ended over and over under Wine:
# 1000 reconnect cycles and 100 whole lifecycles by default, each of which must give the viewers
# the host identifier and a task list naming the shared notepad. Prints the figures.
# usage: panel-soak.sh [RECONNECTS [LIFECYCLES]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
tools/setup.sh
tools/build.sh x64 panel_engine_soak winekeeper
status=0
tools/wine-session.sh build/x64/wineprefix build/x64/tools/winekeeper.exe -- \
  bash -c "cd build/x64/bin && ../../../tools/wine-exec ../wineprefix panel_engine_soak.exe \
    --reconnects ${1:-1000} --lifecycles ${2:-100} >../panel-soak.log 2>&1" || status=$?
cat build/x64/panel-soak.log
exit "$status"
