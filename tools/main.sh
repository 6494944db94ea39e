#!/bin/bash
# The main job: installs what is missing, builds every module for both Windows widths, then runs
# the host engine under Wine as the meeting client would: connect, share a real application
# (Wine's notepad) and print the VGP messages the viewers receive.
# usage: tools/main.sh [seconds]   (default 10)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-10}
tools/setup.sh
tools/build.sh x64
tools/build.sh x86
echo "== built"
for config in x64 x86; do
  find "build/$config" \( -name '*.exe' -o -name '*.dll' \) -not -path '*/googletest/*' \
    -not -path '*/wineprefix/*' -not -path '*/CMakeFiles/*' -not -name '*_test.exe' -not -name 'chkfx_*' \
    -printf "$config  %P  %s bytes\n" | sort
done
echo "== sharing notepad for ${seconds}s"
log=build/x64/main-job.log
# Output goes to a file: Wine's background services would hold a pipe open.
tools/wine-session.sh build/x64/wineprefix build/x64/tools/winekeeper.exe -- \
  bash -c "cd build/x64/bin && ../../../tools/wine-exec ../wineprefix hostbridge_client.exe --seconds $seconds >../main-job.log 2>&1"
status=$?
cat "$log"
exit $status
