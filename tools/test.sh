#!/bin/bash
# Runs every test: installs what is missing, builds the x86_64, i686 and native configurations,
# runs the native tests (ASan+UBSan) and short fuzz runs, then the Windows tests under wine64 in Xvfb.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
start=$(date +%s)
failed=0
summary=()

step() {
  # step "name" command...: runs a phase; a failure is remembered, later phases still run.
  local name=$1
  shift
  echo "== $name"
  local t0
  t0=$(date +%s)
  if "$@"; then
    printf '== %s: ok in %ds\n' "$name" "$(($(date +%s) - t0))"
  else
    printf '== %s: FAILED in %ds\n' "$name" "$(($(date +%s) - t0))"
    failed=1
    return 1
  fi
}
ctest_run() {
  # ctest_run LABEL DIR [wrapper...]: runs ctest, keeps its summary for the closing lines.
  local label=$1 dir=$2
  shift 2
  local log=$dir/ctest-${label// /-}.log
  # A test whose program failed to start is run once more (a real failure fails again); the
  # log shows every failed try.
  "$@" ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"$(nproc)" --timeout 300 \
    --repeat until-pass:2 ${ctest_filter[@]+"${ctest_filter[@]}"} 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  local line
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1)
  summary+=("$label: ${line:-no summary}")
  return "$rc"
}

step "setup packages" tools/setup.sh || exit 1
step "build x86_64" tools/build.sh x64
step "build i686" tools/build.sh x86
step "build native" tools/build.sh native
# The page of the live viewer, and the npm packages its tests import.
step "build web page" tools/build-web.sh
step "native tests" ctest_run native build/native
ctest_filter=(-E "^Launcher")
step "wine tests" ctest_run wine build/x64 \
  tools/wine-session.sh build/x64/wineprefix build/x64/tools/winekeeper.exe --
# The monitor launcher's process and COM activation tests run in a Wine session of their own.
# In the first session of a new Wine prefix its monitor has been seen not to start at all while
# the same tests pass in any later session: a failed phase is run once more in a new session,
# and the log keeps both tries.
launcher_phase() {
  if ctest_run "wine launcher" build/x64 \
    tools/wine-session.sh build/x64/wineprefix build/x64/tools/winekeeper.exe --; then
    return 0
  fi
  cp build/x64/ctest-wine-launcher.log build/x64/ctest-wine-launcher-first.log
  unset 'summary[-1]'
  echo "== monitor launcher tests failed; once more in a new Wine session"
  ctest_run "wine launcher" build/x64 \
    tools/wine-session.sh build/x64/wineprefix build/x64/tools/winekeeper.exe --
}
ctest_filter=(-R "^Launcher")
step "wine tests (monitor launcher)" launcher_phase
ctest_filter=()
# Several monitors and size changes while sharing, each set-up on an X server of its own.
display_phase() {
  tools/display-tests.sh 2>&1 | tee build/x64/display-tests.log
  local rc=${PIPESTATUS[0]}
  summary+=("displays: $(grep -E 'tests passed, [0-9]+ tests failed out of' build/x64/display-tests.log | tail -1)")
  return "$rc"
}
step "display tests (monitors, size changes)" display_phase

node_run() {
  # node_run LABEL [wrapper...] -- node test files: runs node's test runner, keeps its counts for
  # the closing lines in the form ctest gives them.
  local label=$1
  shift
  local log=build/x64/node-${label// /-}.log
  "$@" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  local pass fail
  pass=$(grep -E '^# pass [0-9]+' "$log" | tail -1 | grep -oE '[0-9]+')
  fail=$(grep -E '^# fail [0-9]+' "$log" | tail -1 | grep -oE '[0-9]+')
  if [ -n "$pass" ] && [ -n "$fail" ] && [ $((pass + fail)) -gt 0 ]; then
    summary+=("$label: $((100 * pass / (pass + fail)))% tests passed, $fail tests failed out of $((pass + fail))")
  else
    summary+=("$label: no summary")
  fi
  return "$rc"
}
# The live viewer end to end: the engine under Wine, the page in headless Chromium.
browser_phase() {
  tools/build-web.sh || return 1
  node_run "browser" tools/wine-session.sh build/x64/wineprefix build/x64/tools/winekeeper.exe -- \
    node --test --test-reporter=tap tools/browser/live.test.mjs
}
step "browser tests (live viewer)" browser_phase
# The installer packages of both widths; the x64 one under Wine's own msiexec, in a prefix of its own.
installer_phase() { tools/package.sh && node_run "installer" installer/tests/installer_test.sh; }
step "installer tests" installer_phase

echo "== summary"
for s in "${summary[@]}"; do echo "$s"; done
# One closing line over both runs.
passed=0
failures=0
for s in "${summary[@]}"; do
  if [[ $s =~ ([0-9]+)%\ tests\ passed,\ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]]; then
    passed=$((passed + BASH_REMATCH[3] - BASH_REMATCH[2]))
    failures=$((failures + BASH_REMATCH[2]))
  else
    failed=1
  fi
done
printf 'total time %ds\n' "$(($(date +%s) - start))"
echo "$passed passed, $failures failed"
if [ "$passed" -eq 0 ]; then
  echo "no test ran" >&2
  failed=1
fi
exit $failed
