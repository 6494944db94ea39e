#!/bin/bash
# The x64 package under Wine's own msiexec, in a Wine prefix of its own made afresh for each run:
# a failing installation changes nothing, an older version is upgraded in place, removal leaves
# the registry and drive C as they were, a silent installation gives a client that the
# diagnostics tool finds sound, whose plug-in, COM classes and engine work from their registration
# and folder alone, and which a repair brings back after a module is broken or deleted.
# Prints one TAP line per check and the closing "# pass N" / "# fail N" lines; leaves the
# listings, their differences, the diagnostics reports and msiexec's logs in
# build/x64/installer-test/.
# usage: installer/tests/installer_test.sh   (after tools/package.sh)
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build/x64
out=$build/installer-test

if [ "${1:-}" != --inside ]; then
  manifest=$build/installer/manifest.json
  version=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["version"])' "$manifest")
  package=$build/installer/Pellix-Client-$version-x64.msi
  for needed in "$package" "$build/installer/registry_snapshot.exe" \
    "$build/installer/plugin_from_registry.exe" "$build/tools/winekeeper.exe"; do
    if [ ! -f "$needed" ]; then
      echo "installer_test: $needed is missing: run tools/build.sh x64, then tools/package.sh" >&2
      exit 1
    fi
  done
  rm -rf "$out"
  mkdir -p "$out"
  # An older version of the same product, and a package that fails at its very end.
  older=$(python3 -c 'import sys
v = [int(p) for p in sys.argv[1].split(".")]
v[:2] = [v[0], v[1] - 1] if v[1] else [v[0] - 1, 99]
print(".".join(map(str, v)))' "$version")
  python3 "$root/installer/make_package.py" --manifest "$manifest" --version "$older" \
    --output "$out/Pellix-Client-$older-x64.msi" &
  older_build=$!
  python3 "$root/installer/make_package.py" --manifest "$manifest" --fail-at-end \
    --output "$out/Pellix-Client-fails-x64.msi" &
  failing_build=$!
  # The prefix is made in a session of its own: in the first session of a new prefix, COM
  # activation of a local server has been seen to fail or to hang for minutes.
  "$root/tools/wine-session.sh" "$out/wineprefix" "" -- true || exit 1
  wait $older_build && wait $failing_build || exit 1
  exec "$root/tools/wine-session.sh" "$out/wineprefix" "$build/tools/winekeeper.exe" -- \
    "$0" --inside "$package" "$out/Pellix-Client-$older-x64.msi" "$out/Pellix-Client-fails-x64.msi"
fi

package=$2 older_package=$3 failing_package=$4
wine=/usr/lib/wine/wine64
installed='C:\Program Files\Pellix\Pellix Client'
installed_unix="$WINEPREFIX/drive_c/Program Files/Pellix/Pellix Client"
listing=$root/installer/tests/prefix_listing.py
# Keys and the folder of Windows Installer's own records, which it creates on first use and
# keeps, empty, after the last product is gone.
installer_records=(
  --allow '^key HKLM\\Software\\Classes\\Installer(\\(Features|Products|UpgradeCodes))?$'
  --allow '^key HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Installer\\UpgradeCodes$'
  --allow '^key HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData(\\S-1-5-18(\\(Components|Products))?)?$'
  --allow '^folder C:\\windows\\Installer$'
  # Wine rewrites the host's network adapters at will.
  --allow 'NetworkCards(\\|$)')
# What the programs write at run time, which no installation can know of: the plug-in copies the
# browser's proxy settings to the user's keys whenever the browser starts it.
runtime_records=(--allow '^(key|value) HKU\\[^\\]+\\Software\\Pellix(\\|$)')
# Between two installed states: the installer's cached copy of the package (named at random) and
# the list of places the package was installed from.
package_records=(
  --allow '^file C:\\windows\\Installer\\[0-9a-f]+\.msi '
  --allow '\\InstallProperties\\\\"LocalPackage"='
  --allow '\\SourceList(\\|$)'
  --allow '\\Uninstall\\\{[-0-9A-F]+\}\\\\"InstallDate"='
  --allow 'NetworkCards(\\|$)')

passed=0 failed=0 number=0
check() {
  # check "what" command...: one TAP line.
  local what=$1
  shift
  number=$((number + 1))
  if "$@"; then
    echo "ok $number - $what"
    passed=$((passed + 1))
  else
    echo "not ok $number - $what"
    failed=$((failed + 1))
  fi
}
winpath() { echo "Z:${1//\//\\}"; }
msiexec() {
  # msiexec EXPECTED_EXIT LOG_NAME args...: the exit status arrives cut to 8 bits.
  local expected=$1 log=$2
  shift 2
  "$wine" msiexec "$@" /qn /l*v "$(winpath "$out/$log.log")"
  local status=$?
  [ "$status" -eq $((expected % 256)) ] || echo "# msiexec $* ended with $status (log: $log.log)"
  [ "$status" -eq $((expected % 256)) ]
}
snapshot() {
  # snapshot NAME [BEFORE [--allow PATTERN]...]: lists registry and drive C as NAME.listing; with
  # BEFORE, compares, the differences into BEFORE-NAME.diff.
  "$wine" "$build/installer/registry_snapshot.exe" "$(winpath "$out/machine.hive")" \
    "$(winpath "$out/users.hive")" || return 1
  local against=() report=/dev/null
  [ $# -gt 1 ] && against=("$out/$2.listing" "${@:3}") report=$out/$2-$1.diff
  python3 "$listing" list "$WINEPREFIX" "$out/machine.hive" "$out/users.hive" "$out/$1.listing" \
    "${against[@]}" >"$report"
  local status=$?
  [ $# -gt 1 ] && echo "# $2 -> $1: $(tail -1 "$report")"
  return $status
}
product_property() {
  msiinfo export "$1" Property | tr -d '\r' | awk -F'\t' -v name="$2" '$1 == name { print $2 }'
}
registered() {
  # registered PRODUCT_CODE: the product is in Windows Installer's list of installed ones.
  "$wine" 'C:\windows\system32\reg.exe' query \
    "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$1" >/dev/null 2>&1
}
programs_entry() {
  # The product's entry in Programs and Features, as the listing of the installed prefix has it
  # (a backslash written as two).
  local entry
  entry=$(grep -F "\\Uninstall\\$new_code\\\\" "$out/installed.listing")
  grep -qF '"DisplayName"="Pellix Client"' <<<"$entry" &&
    grep -qF '"Publisher"="Ostrand Corporation"' <<<"$entry" &&
    grep -qF "\"DisplayVersion\"=\"$(product_property "$package" ProductVersion)\"" <<<"$entry" &&
    grep -qF "\"InstallLocation\"=\"${installed//\\/\\\\}\\\\\"" <<<"$entry"
}
diagnostics() {
  # diagnostics NAME options...: the tool from the installed folder, run from another folder.
  run_into "$1" "$installed\\CHKPellix.exe" "${@:2}"
}
run_into() {
  # run_into NAME program args...: runs a Windows program from drive C's root, its output (line
  # ends made Unix ones) into NAME.txt.
  (cd "$WINEPREFIX/drive_c" && "$wine" "${@:2}" >"$out/$1.txt" 2>&1)
  local status=$?
  sed -i 's/\r$//' "$out/$1.txt"
  return $status
}
own_processes() {
  # Wine processes of this prefix whose command line holds $1.
  local pid
  for pid in $(pgrep -f "$1"); do
    { tr '\0' '\n' <"/proc/$pid/environ" | grep -qx "WINEPREFIX=$WINEPREFIX" &&
      tr '\0' ' ' <"/proc/$pid/cmdline" && echo; } 2>/dev/null
  done
}
diagnostics_pass() {
  diagnostics "$@" && tail -1 "$out/$1.txt" | grep -q '^The system passed all diagnostics'
}
last_line_is() { [ "$(tail -1 "$2")" = "$1" ]; }
not() { ! "$@"; }
wait_until_gone() {
  local i
  for i in $(seq 1 100); do
    [ -z "$(own_processes "$1")" ] && return 0
    sleep 0.2
  done
  return 1
}

# A browser installed before the client: its core library and its registry keys.
mkdir -p "$WINEPREFIX/drive_c/Program Files/Mozilla Firefox"
cp "$build/bin-plugin/firefox/XUL.DLL" "$WINEPREFIX/drive_c/Program Files/Mozilla Firefox/"
cat >"$out/firefox.reg" <<'EOF'
REGEDIT4

[HKEY_LOCAL_MACHINE\Software\Mozilla\Mozilla Firefox]
@="115.0 (x64 en-US)"
"CurrentVersion"="115.0 (x64 en-US)"

[HKEY_LOCAL_MACHINE\Software\Mozilla\Mozilla Firefox\115.0 (x64 en-US)\Main]
"Install Directory"="C:\\Program Files\\Mozilla Firefox"
EOF
"$wine" regedit /S "$(winpath "$out/firefox.reg")"
# The script host registers its own type library when it first runs.
: >"$out/empty.vbs"
"$wine" cscript //nologo "$(winpath "$out/empty.vbs")"
snapshot before || { echo "installer_test: no listing of the new prefix" >&2; exit 1; }

# Bad input: the failing package's installation is rolled back.
check "an installation that fails at its end is refused (1603)" \
  msiexec 1603 failing /i "$(winpath "$failing_package")"
check "the failed installation leaves registry and drive C as they were" \
  snapshot failed before "${installer_records[@]}"

# A major upgrade: the older product is replaced in place.
old_code=$(product_property "$older_package" ProductCode)
new_code=$(product_property "$package" ProductCode)
check "the older version installs" msiexec 0 older /i "$(winpath "$older_package")"
check "the older product is registered" registered "$old_code"
check "the current version installs over it" msiexec 0 upgrade /i "$(winpath "$package")"
snapshot upgraded
check "one product remains: the current one" not registered "$old_code"
check "... and it is registered" registered "$new_code"
check "removal after the upgrade" msiexec 0 remove-upgraded /x "$(winpath "$package")"
check "removal leaves registry and drive C as they were before installing" \
  snapshot removed before "${installer_records[@]}"

# Silent installation into the clean prefix.
start=$(date +%s%N)
check "silent installation" msiexec 0 install /i "$(winpath "$package")"
echo "# installation took $((($(date +%s%N) - start) / 1000000)) ms"
check "a fresh installation equals the upgraded one" \
  snapshot installed upgraded "${package_records[@]}"
check "Programs and Features shows the product, its maker, version and folder" programs_entry
start=$(date +%s%N)
check "installing the same package again succeeds" msiexec 0 install-again /i "$(winpath "$package")"
echo "# installing again took $((($(date +%s%N) - start) / 1000000)) ms"
check "... and changes nothing" snapshot installed-again installed "${package_records[@]}"

# The installed client.
check "the diagnostics tool (with the Mozilla list) passes the installed client" \
  diagnostics_pass diagnostics /n
diagnostics diagnostics-all /d /n
listed=$(cut -d' ' -f1 "$installed_unix/"*_depends.dat | sort -u | wc -l)
passed_rows=$(grep -cE '^[^ ]+ +passed ' "$out/diagnostics-all.txt")
check "every module of the lists is present, valid and within bounds ($passed_rows of $listed)" \
  test "$passed_rows" -eq "$listed"
run_into plugin "$build/installer/plugin_from_registry.exe"
check "the browser stand-in finds the plug-in through the registry and scripts both controls" \
  last_line_is PASS "$out/plugin.txt"
check "... the installed npPellix7.dll" grep -qF "$installed\\npPellix7.dll" "$out/plugin.txt"
cat >"$out/monitor.vbs" <<'EOF'
On Error Resume Next
failures = 0
Sub Check(ok, what)
  If Err.Number <> 0 Or Not ok Then WScript.Echo "FAIL " & what & " " & Hex(Err.Number) : failures = failures + 1
  Err.Clear
End Sub
Set verbs = CreateObject("Pellix.VerbProcessor.1")
Check IsObject(verbs), "create Pellix.VerbProcessor.1"
name = verbs.ExecuteCommand("edit", "room-7", "https://p/r7", "C:\r\notes.txt", 1, "s", 7, 0, 0)
Check name = "notes.txt", "ExecuteCommand"
Check verbs.GetFileWatcherCount(7) = 1, "GetFileWatcherCount"
Set monitor = CreateObject("Pellix.ClientMonitor")
Check IsObject(monitor), "create Pellix.ClientMonitor"
monitor.UpdateTrayIcon
Check True, "UpdateTrayIcon"
If failures = 0 Then WScript.Echo "PASS"
EOF
run_into monitor cscript //nologo "$(winpath "$out/monitor.vbs")"
own_processes PXClient7.exe >"$out/monitor-processes.txt"
check "a script creates and calls the monitor's classes through COM activation" \
  last_line_is PASS "$out/monitor.txt"
check "... served by the installed PXClient7.exe" grep -qF "$installed\\PXClient7.exe" "$out/monitor-processes.txt"
run_into engine "$installed\\hostbridge_client.exe" --seconds 6 --no-script
check "the meeting client stand-in starts the installed engine" grep -q '^engine running' "$out/engine.txt"
check "... which shares notepad" grep -q '^sharing .*: accepted$' "$out/engine.txt"
check "... sends its pictures" grep -q ' ScreenData' "$out/engine.txt"
check "... and ends" grep -q '^engine ended; .* 0 refused by the viewer$' "$out/engine.txt"

check "the monitor ends by itself once the script's objects are gone" wait_until_gone PXClient7.exe

# A broken module, a deleted one and a deleted key: reported, then restored by a repair.
for module in HostingPanel.dll npPellix7.dll; do
  cp "$installed_unix/$module" "$out/$module.installed"
done
truncate -s 100 "$installed_unix/HostingPanel.dll"
diagnostics broken /d /n
check "the diagnostics tool reports the broken module" \
  grep -qE '^HostingPanel.dll +INVALID FILE' "$out/broken.txt"
rm "$installed_unix/npPellix7.dll"
diagnostics missing /n
check "... and the deleted one" grep -qE '^npPellix7.dll +MISSING' "$out/missing.txt"
check "... and passes no longer" not grep -q 'passed all' "$out/missing.txt"
"$wine" 'C:\windows\system32\reg.exe' delete 'HKLM\Software\MozillaPlugins' /f >/dev/null
# What msiexec /f does; Wine's msiexec has no /f of its own.
check "repair" msiexec 0 repair /i "$(winpath "$package")" REINSTALL=ALL REINSTALLMODE=omus
check "the repair restores the deleted module" \
  cmp -s "$installed_unix/npPellix7.dll" "$out/npPellix7.dll.installed"
check "... and the broken one" cmp -s "$installed_unix/HostingPanel.dll" "$out/HostingPanel.dll.installed"
check "... and the diagnostics pass again" diagnostics_pass repaired /n
check "... and the installation is whole again, keys included" \
  snapshot repaired installed "${package_records[@]}" "${runtime_records[@]}"

# Removal after use: what the programs wrote at run time outside the package's keys stays.
check "removal after use" msiexec 0 remove /x "$(winpath "$package")"
check "removal after use leaves only what the programs wrote for the user" \
  snapshot removed-after-use before "${installer_records[@]}" "${runtime_records[@]}"

echo "# pass $passed"
echo "# fail $failed"
[ "$failed" -eq 0 ]
