#!/bin/bash
# Runs every test: installs what is missing, builds the x86_64, i686 and native configurations
# and the live viewer's page, then runs, in three lanes side by side where the machine has the
# cores (one after the other below 6 cores):
#   x86_64: the Windows tests under wine64, the monitor launcher's, the display tests and the
#           live viewer end to end in a browser;
#   i686:   the Windows tests and the monitor launcher's under 32-bit Wine (WOW64), in a Wine
#           prefix and X display of their own; skipped, in one line, where the machine does not
#           run 32-bit programs;
#   other:  the native tests (ASan+UBSan) with short fuzz runs, then the installer packages of
#           both widths (the x86 one under WOW64), each in a Wine prefix of its own.
# Each phase's output goes to build/test-results/<phase>.log and is printed whole when the phase
# ends. Closes with each suite's summary and one "N passed, N failed[, N skipped]" line.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
start=$(date +%s)
results=$root/build/test-results
rm -rf "$results"
mkdir -p "$results"
cores=$(nproc)

phase() {
  # phase NAME command...: one phase, its output kept in its log and printed whole at its end
  # (lanes run side by side); its status is remembered for the end.
  local name=$1
  shift
  local slug=${name//[^A-Za-z0-9]/-}
  local log=$results/$slug.log
  local t0
  t0=$(date +%s)
  echo "== $name: started"
  PHASE_LOG=$log "$@" >"$log" 2>&1 </dev/null
  local rc=$?
  local verdict="ok"
  [ "$rc" -eq 0 ] || verdict="FAILED"
  {
    flock 9
    echo "== $name"
    cat "$log"
    printf '== %s: %s in %ds\n' "$name" "$verdict" "$(($(date +%s) - t0))"
  } 9>"$results/.print"
  [ "$rc" -eq 0 ] || echo "$name" >>"$results/failed-phases"
  return "$rc"
}
summary() {
  # summary ORDER LABEL TEXT: one line of the closing summary.
  echo "$2: $3" >"$results/summary-$1"
}
ctest_run() {
  # ctest_run ORDER LABEL DIR [wrapper...]: runs ctest, keeps its summary for the closing lines.
  local order=$1 label=$2 dir=$3
  shift 3
  # A test whose program failed to start is run once more (a real failure fails again); the
  # log shows every failed try.
  local try rc
  for try in 1 2; do
    "$@" ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"$cores" --timeout 300 \
      --repeat until-pass:2 ${ctest_filter[@]+"${ctest_filter[@]}"}
    rc=$?
    # A test program that could not list its tests (Wine once failed to start one, with no
    # output) stops ctest before any test runs: that run alone is tried once more, in a new
    # session when there is one.
    [ "$rc" -ne 0 ] && [ "$try" = 1 ] && tail -n 40 "$PHASE_LOG" | grep -q 'Error running test executable' &&
      ! tail -n 40 "$PHASE_LOG" | grep -qE 'tests passed, [0-9]+ tests failed' || break
    echo "== a test program could not list its tests; the run once more"
  done
  local line
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$PHASE_LOG" | tail -1)
  summary "$order" "$label" "${line:-no summary}"
  return "$rc"
}
node_run() {
  # node_run ORDER LABEL [wrapper...] -- node test files: runs node's test runner (TAP), keeps
  # its counts for the closing lines in the form ctest gives them.
  local order=$1 label=$2
  shift 2
  "$@"
  local rc=$?
  local pass fail skip
  pass=$(grep -E '^# pass [0-9]+' "$PHASE_LOG" | tail -1 | grep -oE '[0-9]+')
  fail=$(grep -E '^# fail [0-9]+' "$PHASE_LOG" | tail -1 | grep -oE '[0-9]+')
  # node's runner says "# skipped N", the installer test "# skip N".
  skip=$(grep -E '^# skip(ped)? [0-9]+' "$PHASE_LOG" | tail -1 | grep -oE '[0-9]+')
  if [ -n "$pass" ] && [ -n "$fail" ] && [ $((pass + fail)) -gt 0 ]; then
    local line="$((100 * pass / (pass + fail)))% tests passed, $fail tests failed out of $((pass + fail))"
    [ "${skip:-0}" -gt 0 ] && line+=", $skip skipped"
    summary "$order" "$label" "$line"
  else
    summary "$order" "$label" "no summary"
  fi
  return "$rc"
}
session() {
  # session CONFIG command...: the command inside a Wine session of that build (its own prefix,
  # X display and wineserver).
  local config=$1
  shift
  tools/wine-session.sh "build/$config/wineprefix" "build/$config/tools/winekeeper.exe" -- "$@"
}
launcher_phase() {
  # The monitor launcher's process and COM activation tests run in a Wine session of their own.
  # In the first session of a new Wine prefix its monitor has been seen not to start at all
  # while the same tests pass in any later session: a failed run is tried once more in a new
  # session, and the log keeps both tries.
  local order=$1 label=$2 config=$3
  local ctest_filter=(-R "^Launcher")
  ctest_run "$order" "$label" "build/$config" session "$config" && return 0
  echo "== monitor launcher tests failed; once more in a new Wine session"
  ctest_run "$order" "$label" "build/$config" session "$config"
}
display_phase() {
  tools/display-tests.sh
  local rc=$?
  summary 40 displays "$(grep -E 'tests passed, [0-9]+ tests failed out of' "$PHASE_LOG" | tail -1)"
  return "$rc"
}
browser_phase() {
  node_run 50 browser session x64 node --test --test-reporter=tap tools/browser/live.test.mjs
}
installer_phase() {
  node_run 60 installer installer/tests/installer_test.sh
}

# Builds: side by side where the cores allow (each uses every core).
build_all() {
  local rc=0
  if [ "$cores" -ge 6 ]; then
    local pids=()
    for config in x64 x86 native; do
      phase "build $config" tools/build.sh "$config" &
      pids+=($!)
    done
    # The page of the live viewer, and the npm packages its tests import.
    phase "build web page" tools/build-web.sh &
    pids+=($!)
    for pid in "${pids[@]}"; do wait "$pid" || rc=1; done
  else
    for config in x64 x86 native; do phase "build $config" tools/build.sh "$config" || rc=1; done
    phase "build web page" tools/build-web.sh || rc=1
  fi
  # The installer packages of both widths, before any lane: packaging configures the Windows
  # builds again, which rewrites the test lists a running ctest reads.
  [ $rc -eq 0 ] && { phase "build installer packages" tools/package.sh || rc=1; }
  return $rc
}

lane_x64() {
  local ctest_filter=(-E "^Launcher")
  phase "wine tests x86_64" ctest_run 20 "wine x86_64" build/x64 session x64
  phase "wine tests x86_64 (monitor launcher)" launcher_phase 21 "wine x86_64 launcher" x64
  # Several monitors and size changes while sharing, each set-up on an X server of its own.
  phase "display tests (monitors, size changes)" display_phase
  # The live viewer end to end: the engine under Wine, the page in headless Chromium.
  phase "browser tests (live viewer)" browser_phase
}
lane_i686() {
  if ! tools/runs-32bit.sh || [ ! -x /usr/lib/wine/wine ]; then
    echo "== wine tests i686: skipped: this machine does not run 32-bit programs"
    echo skipped >"$results/i686-skipped"
    return 0
  fi
  local ctest_filter=(-E "^Launcher")
  phase "wine tests i686" ctest_run 30 "wine i686" build/x86 session x86
  phase "wine tests i686 (monitor launcher)" launcher_phase 31 "wine i686 launcher" x86
}
lane_other() {
  phase "native tests" ctest_run 10 native build/native
  # The installer packages of both widths under Wine's own msiexec, in prefixes of their own.
  phase "installer tests" installer_phase
}

phase "setup packages" tools/setup.sh || exit 1
if build_all; then
  if [ "$cores" -ge 6 ]; then
    lane_x64 &
    x64=$!
    lane_i686 &
    i686=$!
    lane_other
    wait $x64
    wait $i686
  else
    lane_other
    lane_x64
    lane_i686
  fi
fi

echo "== summary"
passed=0
failures=0
skipped=0
for f in "$results"/summary-*; do
  [ -e "$f" ] || continue
  s=$(cat "$f")
  echo "$s"
  if [[ $s =~ ([0-9]+)%\ tests\ passed,\ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+)(,\ ([0-9]+)\ skipped)? ]]; then
    passed=$((passed + BASH_REMATCH[3] - BASH_REMATCH[2]))
    failures=$((failures + BASH_REMATCH[2]))
    skipped=$((skipped + ${BASH_REMATCH[5]:-0}))
  else
    echo "$s" >>"$results/failed-phases"
  fi
done
if [ -e "$results/i686-skipped" ]; then
  # The i686 suites are the same tests as the x86_64 ones: counted as skipped, never as run.
  n=0
  for f in "$results"/summary-20 "$results"/summary-21; do
    [[ -e $f && $(cat "$f") =~ out\ of\ ([0-9]+) ]] && n=$((n + BASH_REMATCH[1]))
  done
  echo "wine i686: skipped ($n tests): this machine does not run 32-bit programs"
  skipped=$((skipped + n))
fi
failed=0
if [ -s "$results/failed-phases" ]; then
  failed=1
  echo "failed phases:"
  sed 's/^/  /' "$results/failed-phases"
fi
printf 'total time %ds\n' "$(($(date +%s) - start))"
if [ "$skipped" -gt 0 ]; then
  echo "$passed passed, $failures failed, $skipped skipped"
else
  echo "$passed passed, $failures failed"
fi
if [ "$passed" -eq 0 ]; then
  echo "no test ran" >&2
  failed=1
fi
exit $failed
