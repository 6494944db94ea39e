#!/bin/bash
# The display tests under Wine, each set-up on an X server of its own with one Wine session and one
# engine: two monitors on Xorg's dummy driver with Xinerama (the second left of the primary, then
# above it), then size changes while sharing on Xvfb started at its largest size with smaller
# modes added. Ends with a line as ctest's: "N% tests passed, N tests failed out of N".
# usage: tools/display-tests.sh   (after tools/build.sh x64)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=build/x64
out=$build/display-tests
mkdir -p "$out"
test_exe=$build/bin-nopanel/display_test.exe
if [ ! -f "$test_exe" ]; then
  echo "display-tests: $test_exe missing (tools/build.sh x64 display_test)" >&2
  exit 1
fi
passed=0
failed=0

# run NAME [environment...] -- command: one set-up; its gtest counts join the totals.
run() {
  local name=$1 log=$out/$1.log
  shift
  echo "-- $name"
  # Output to a file: Wine's background services would hold a pipe open.
  env "$@" >"$log" 2>&1
  local rc=$?
  cat "$log"
  local ran ok
  ran=$(grep -oE '^\[==========\] [0-9]+ tests? from .* ran' "$log" | grep -oE '[0-9]+' | head -1)
  ok=$(grep -oE '^\[  PASSED  \] [0-9]+' "$log" | grep -oE '[0-9]+$')
  if [ -z "$ran" ]; then
    failed=$((failed + 1))  # the program did not get to the end
  else
    passed=$((passed + ${ok:-0}))
    failed=$((failed + ran - ${ok:-0}))
  fi
  [ "$rc" -eq 0 ] && [ -n "$ran" ]
}

# pictures NAME: the viewer's picture and the X display the test left as NAME-viewer.ppm and
# NAME-screen.ppm, as PNGs and side by side, for people to look at.
pictures() {
  local viewer=$out/$1-viewer.ppm screen=$out/$1-screen.ppm
  if [ -s "$viewer" ] && [ -s "$screen" ]; then
    pnmtopng "$viewer" >"${viewer%.ppm}.png" 2>/dev/null
    pnmtopng "$screen" >"${screen%.ppm}.png" 2>/dev/null
    pnmcat -white -lr "$viewer" "$screen" 2>/dev/null | pnmtopng >"$out/$1-side-by-side.png" 2>/dev/null
    rm -f "$viewer" "$screen"
  fi
}

session=(tools/wine-session.sh "$build/wineprefix" "$build/tools/winekeeper.exe" --)
status=0
for layout in left above; do
  placement=LeftOf
  [ "$layout" = above ] && placement=Above
  sed "s/PLACEMENT/$placement/" tools/xorg-two-monitors.conf >"$out/xorg-$layout.conf"
  rm -f "$out/monitor-$layout"-*
  run "monitor-$layout" PELLIX_XORG_CONFIG="$out/xorg-$layout.conf" PELLIX_LAYOUT=$layout \
    PELLIX_PICTURES="$out" \
    "${session[@]}" tools/wine-exec "$build/wineprefix" "$test_exe" \
    --gtest_filter='DisplayLayout*' || status=1
  pictures "monitor-$layout"
done
# Xvfb at its largest size; Wine takes modes added before it changes the size.
rm -f "$out"/desktop-grown-*
run size-change PELLIX_SCREEN=1280x1024x24 PELLIX_LAYOUT=resize PELLIX_PICTURES="$out" "${session[@]}" bash -c '
  xrandr --newmode 1024x768_test 65.00 1024 1048 1184 1344 768 771 777 806 -hsync -vsync &&
  xrandr --addmode screen 1024x768_test &&
  xrandr --newmode 800x600_test 40.00 800 840 968 1056 600 601 605 628 +hsync +vsync &&
  xrandr --addmode screen 800x600_test &&
  exec "$0" "$@"' tools/wine-exec "$build/wineprefix" "$test_exe" --gtest_filter='DisplaySize*' ||
  status=1
pictures desktop-grown

total=$((passed + failed))
percent=0
[ "$total" -gt 0 ] && percent=$((100 * passed / total))
echo "$percent% tests passed, $failed tests failed out of $total"
exit $status
