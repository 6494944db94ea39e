#!/bin/bash
# The main job: installs what is missing, builds every module for both Windows widths, then runs
# the host engine under Wine as the meeting client would: connect, type into Wine's notepad,
# share it and print the VGP messages the viewers receive; the viewers' stream is recorded, played
# into a picture and compared with the screen; notepad's text changes while shared.
# With --live the session is also served to web browsers on this machine: the page shows the
# shared picture, the host's pointer, the task list and the control status live, and lets a person
# take remote control; the run then lasts until the time is up (default 300 s).
# The engine runs at the deliverables' own width (i686, under 32-bit Wine) where the machine runs
# 32-bit programs, at x86_64 otherwise; it says which.
# usage: tools/main.sh [seconds] [--eight-bit] [--live[=PORT]] [--x86|--x64]
#   seconds      how long the engine runs (default 10, 300 with --live)
#   --x86, --x64 run the i686 or the x86_64 build
#   --eight-bit  8-bit palette output at a low bandwidth (4 KB messages) instead of 24-bit
#                output in 32 KB messages
#   --live       serve the live viewer on 127.0.0.1:8419 (--live=PORT: another port; a free one
#                when that is taken)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=
width=
client_options=(--depth 24 --bandwidth 20000)
live_options=()
while [ $# -gt 0 ]; do
  case $1 in
    --eight-bit) client_options=(--depth 8 --bandwidth 3000) ;;
    --live | --live=[0-9]*)
      port=8419
      [[ $1 == --live=* ]] && port=${1#--live=}
      live_options=(--live "$port" --web "Z:$root/build/web") ;;
    --x86 | --x64) width=${1#--} ;;
    [0-9]*) seconds=$1 ;;
    *) echo "usage: tools/main.sh [seconds] [--eight-bit] [--live[=PORT]] [--x86|--x64]" >&2; exit 2 ;;
  esac
  shift
done
if [ -z "$seconds" ]; then
  seconds=10
  [ ${#live_options[@]} -gt 0 ] && seconds=300
fi
tools/setup.sh
runs32=0
tools/runs-32bit.sh && [ -x /usr/lib/wine/wine ] && runs32=1
if [ -z "$width" ]; then
  width=x64
  [ "$runs32" = 1 ] && width=x86
fi
if [ "$width" = x86 ] && [ "$runs32" = 0 ]; then
  echo "main.sh: this machine does not run 32-bit programs: use --x64" >&2
  exit 1
fi
tools/build.sh x64
tools/build.sh x86
tools/build.sh native vgpview
tools/build-web.sh
echo "== built"
for config in x64 x86; do
  find "build/$config" \( -name '*.exe' -o -name '*.dll' \) -not -path '*/googletest/*' \
    -not -path '*/wineprefix/*' -not -path '*/CMakeFiles/*' -not -name '*_test.exe' -not -name 'chkfx_*' \
    -printf "$config  %P  %s bytes\n" | sort
done
out=build/$width/main-job
mkdir -p "$out"
rm -f "$out/stream.vgp" "$out/screen.xwd" "$out/screen.png" "$out/viewer.png"
if [ "$width" = x86 ]; then
  echo "== the engine at i686 (the deliverables' own width), under 32-bit Wine"
else
  echo "== the engine at x86_64, under wine64"
fi
echo "== sharing notepad for ${seconds}s (${client_options[*]} ${live_options[*]})"
log=build/$width/main-job.log
: >"$log"
# Output goes to a file: Wine's background services would hold a pipe open.
status=0
tools/wine-session.sh build/$width/wineprefix build/$width/tools/winekeeper.exe -- \
  bash -c "cd build/$width/bin && ../../../tools/wine-exec ../wineprefix hostbridge_client.exe \
    --seconds $seconds ${client_options[*]} ${live_options[*]} --record ../main-job/stream.vgp \
    --screenshot $root/$out/screen.xwd >../main-job.log 2>&1" &
session=$!
if [ ${#live_options[@]} -gt 0 ]; then
  # The address as soon as the relay listens; the log follows when the run ends.
  for _ in $(seq 1 600); do
    grep -q "live viewer:" "$log" 2>/dev/null && break
    kill -0 $session 2>/dev/null || break
    sleep 0.1
  done
  grep "live viewer:" "$log" || true
fi
wait $session || status=$?
cat "$log"
echo "== the viewers' picture"
if [ -s "$out/screen.xwd" ]; then
  xwdtopnm "$out/screen.xwd" 2>/dev/null | pnmtopng >"$out/screen.png" 2>/dev/null || true
fi
if [ -s "$out/stream.vgp" ]; then
  build/native/meeting/viewer/vgpview "$out/stream.vgp" "$out/viewer.png" || status=1
fi
for f in stream.vgp viewer.png screen.png; do
  [ -s "$out/$f" ] && echo "$root/$out/$f" || echo "$out/$f: missing"
done
exit $status
