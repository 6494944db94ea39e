#!/bin/bash
# The packages of both widths under Wine's own msiexec, each in a win64 Wine prefix of its own made
# afresh for each run (the x86 one under WOW64), side by side: a failing installation changes
# nothing, an older release is upgraded in place and a newer one refuses a downgrade, an
# administrator's settings outlive repair, upgrade and removal, a folder chosen at installation is
# kept by upgrade, repair and a removal that names none, removal leaves the registry and drive C as
# they were, and a silent installation gives a client that the diagnostics tool finds sound (in a
# folder outside the ANSI code page too), whose COM classes, controls and engine work from their
# registration and folder alone, and which a repair brings back after a module is broken or
# deleted. Where the machine cannot run 32-bit programs, the x86 checks are listed as skipped.
# Prints one TAP line per check and the closing "# pass N" / "# fail N" / "# skip N" lines; leaves
# the listings, their differences, the diagnostics reports and msiexec's logs in
# build/<x64|x86>/installer-test/.
# usage: installer/tests/installer_test.sh   (after tools/package.sh)
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
# Folder names outside ASCII reach Wine intact only from a UTF-8 locale.
export LC_ALL=C.UTF-8
# The helpers (listing, browser stand-in, keeper) are programs of the x86_64 build: a win64
# prefix runs them for both widths.
helpers=$root/build/x64

prepare() {
  # prepare WIDTH: the packages of one width and its prefix; then the checks, in a Wine session.
  local width=$1 build=$root/build/$1
  local out=$build/installer-test manifest=$build/installer/manifest.json
  local version package older
  version=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["version"])' "$manifest") || return 1
  package=$build/installer/Pellix-Client-$version-$width.msi
  for needed in "$package" "$helpers/installer/registry_snapshot.exe" \
    "$helpers/installer/plugin_from_registry.exe" "$helpers/tools/winekeeper.exe"; do
    if [ ! -f "$needed" ]; then
      echo "installer_test: $needed is missing: run tools/build.sh x64, then tools/package.sh" >&2
      return 1
    fi
  done
  rm -rf "$out"
  mkdir -p "$out"
  # The release before this one (the build number one lower), and a package that fails at its
  # very end.
  older=$(python3 -c 'import sys
v = [int(p) for p in sys.argv[1].split(".")]
v[1:3] = [v[1], v[2] - 1] if v[2] else [v[1] - 1, 9999]
print(".".join(map(str, v)))' "$version")
  python3 "$root/installer/make_package.py" --manifest "$manifest" --version "$older" \
    --output "$out/Pellix-Client-$older-$width.msi" || return 1
  python3 "$root/installer/make_package.py" --manifest "$manifest" --fail-at-end \
    --output "$out/Pellix-Client-fails-$width.msi" || return 1
  local args=("$width" "$package" "$out/Pellix-Client-$older-$width.msi"
    "$out/Pellix-Client-fails-$width.msi")
  # The prefix is made in a session of its own: in the first session of a new prefix, COM
  # activation of a local server has been seen to fail or to hang for minutes.
  mkdir -p "$out/wineprefix"
  "$root/tools/wine-session.sh" "$out/wineprefix" "" -- true >/dev/null || return 1
  if [ "$width" = x86 ]; then
    # A small 32-bit program of the package's own build, started in that prefix.
    local probe
    probe=$(python3 -c 'import json,sys
print([m["path"] for m in json.load(open(sys.argv[1]))["modules"] if m["path"].endswith("/CHKPellix.exe")][0])' "$manifest")
    : >"$out/32-bit-probe.txt"
    if "$root/tools/runs-32bit.sh"; then
      "$root/tools/wine-session.sh" "$out/wineprefix" "" -- /usr/lib/wine/wine64 \
        "$(winpath "$probe")" /? >"$out/32-bit-probe.txt" 2>&1
    fi
    if ! grep -q '^Syntax: CHKPellix' "$out/32-bit-probe.txt"; then
      echo "# x86: this machine does not run 32-bit programs under Wine; its checks are skipped"
      WINEPREFIX=$out/no-prefix "$0" --inside "${args[@]}" skip 2>/dev/null
      return 0
    fi
  fi
  "$root/tools/wine-session.sh" "$out/wineprefix" "$helpers/tools/winekeeper.exe" -- \
    "$0" --inside "${args[@]}"
}
winpath() { echo "Z:${1//\//\\}"; }

if [ "${1:-}" != --inside ]; then
  for width in x64 x86; do
    # A width whose checks did not run to their end counts as failed.
    (tap=$root/build/$width/installer-test.tap
      prepare "$width" >"$tap" 2>&1
      grep -q '^# pass [0-9]' "$tap" ||
        echo "not ok 0 - $width: the checks did not run to their end (see above)" >>"$tap") &
  done
  wait
  # One TAP stream: the checks of both widths numbered in turn, then the counts over both.
  awk '
    /^# (pass|fail|skip) [0-9]+$/ { next }
    /^(not )?ok [0-9]+ / { number++; sub(/^(not )?ok [0-9]+/, ($1 == "not" ? "not ok " : "ok ") number) }
    /^(not )?ok / { if (/ # skip /) skipped++; else if (/^not ok/) failed++; else passed++ }
    { print }
    END { printf "# pass %d\n# fail %d\n# skip %d\n", passed, failed, skipped
          exit (failed > 0 || passed == 0) }' \
    "$root/build/x64/installer-test.tap" "$root/build/x86/installer-test.tap"
  exit $?
fi

width=$2
package=$3 older_package=$4 failing_package=$5 skip=${6:-}
build=$root/build/$width
out=$build/installer-test
wine=/usr/lib/wine/wine64
# Where each width installs by default, and the programs and registry view of its width.
if [ "$width" = x64 ]; then
  program_files='Program Files' system=system32 view=/reg:64
else
  program_files='Program Files (x86)' system=syswow64 view=/reg:32
fi
installed="C:\\$program_files\\Pellix\\Pellix Client"
installed_unix="$WINEPREFIX/drive_c/$program_files/Pellix/Pellix Client"
# A folder chosen by the administrator, with letters no single ANSI code page holds.
custom="C:\\Program Files\\Пеликс Ωμέγα's Client"
custom_unix="$WINEPREFIX/drive_c/Program Files/Пеликс Ωμέγα's Client"
reg="C:\\windows\\system32\\reg.exe"
cscript="C:\\windows\\$system\\cscript.exe"
# Settings an administrator changed (the engine's defaults are 80 and 0).
settings_key='HKLM\SOFTWARE\Tamsel\ZELT\Client'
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
# The administrator's settings, which no installation, repair or removal touches.
settings_records=(--allow '^(key|value) HKLM\\Software\\(Wow6432Node\\)?Tamsel(\\|$)')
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
  # check "what" command...: one TAP line. When skipping, the check is listed, not run.
  local what="$width: $1"
  shift
  number=$((number + 1))
  if [ -n "$skip" ]; then
    echo "ok $number - $what # skip no 32-bit programs here"
  elif "$@"; then
    echo "ok $number - $what"
    passed=$((passed + 1))
  else
    echo "not ok $number - $what"
    failed=$((failed + 1))
  fi
}
# When skipping, nothing runs under Wine.
[ -n "$skip" ] && wine=true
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
  "$wine" "$helpers/installer/registry_snapshot.exe" "$(winpath "$out/machine.hive")" \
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
  # registered PRODUCT_CODE: the product is in Windows Installer's list of installed ones (in
  # either registry view).
  local key="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$1"
  "$wine" "$reg" query "$key" /reg:64 >/dev/null 2>&1 ||
    "$wine" "$reg" query "$key" /reg:32 >/dev/null 2>&1
}
setting() {
  # setting SECTION NAME [VALUE]: sets a number as an administrator would, in the registry view
  # of the package's width; without VALUE, prints it (nothing when absent).
  if [ $# -gt 2 ]; then
    "$wine" "$reg" add "$settings_key\\$1" /v "$2" /t REG_DWORD /d "$3" /f "$view" >/dev/null 2>&1
  else
    local number
    number=$("$wine" "$reg" query "$settings_key\\$1" /v "$2" "$view" 2>/dev/null | tr -d '\r' |
      awk -v name="$2" '$1 == name && $2 == "REG_DWORD" { print $3 }')
    [ -n "$number" ] && echo $((number))
  fi
}
administrator_settings() {
  # Sets the two values an administrator changed; administrator_settings_kept checks them.
  setting HOM Timer 120 && setting HIM RemoteControl 1
}
administrator_settings_kept() {
  [ "$(setting HOM Timer)" = 120 ] && [ "$(setting HIM RemoteControl)" = 1 ]
}
remove_administrator_settings() {
  "$wine" "$reg" delete 'HKLM\SOFTWARE\Tamsel' /f "$view" >/dev/null 2>&1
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
  # diagnostics NAME options...: the tool from the installed folder (or $folder), run from
  # another folder.
  run_into "$1" "${folder:-$installed}\\CHKPellix.exe" "${@:2}"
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

# A browser installed before the client: its core library and its registry keys (the plug-in is
# checked at x64, where the browser stand-in is built).
if [ "$width" = x64 ] && [ -z "$skip" ]; then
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
fi
# The script hosts register their own type library when they first run.
: >"$out/empty.vbs"
"$wine" 'C:\windows\system32\cscript.exe' //nologo "$(winpath "$out/empty.vbs")"
"$wine" 'C:\windows\syswow64\cscript.exe' //nologo "$(winpath "$out/empty.vbs")"
if [ -z "$skip" ]; then
  snapshot before || { echo "installer_test: no listing of the new prefix" >&2; exit 1; }
fi

# Bad input: the failing package's installation is rolled back.
check "an installation that fails at its end is refused (1603)" \
  msiexec 1603 failing /i "$(winpath "$failing_package")"
check "the failed installation leaves registry and drive C as they were" \
  snapshot failed before "${installer_records[@]}"

# A major upgrade from the release before: the older product is replaced in place and what the
# administrator set stays; the older release is then refused.
old_code=$(product_property "$older_package" ProductCode)
new_code=$(product_property "$package" ProductCode)
only_current() { registered "$new_code" && not registered "$old_code"; }
check "the older release installs" msiexec 0 older /i "$(winpath "$older_package")"
check "the older product is registered" registered "$old_code"
administrator_settings
check "the current release installs over it" msiexec 0 upgrade /i "$(winpath "$package")"
check "one product remains: the current one" only_current
check "the upgrade keeps the settings an administrator changed" administrator_settings_kept
remove_administrator_settings
[ -z "$skip" ] && snapshot upgraded
check "the older release is refused over the current one (1603)" \
  msiexec 1603 downgrade /i "$(winpath "$older_package")"
refused_by_launch_condition() {
  # Wine's msiexec logs no text of a failed launch condition: the newer product was detected, the
  # condition failed, and it is the one that carries the standard message.
  grep -qaF "Property(S): WIX_DOWNGRADE_DETECTED = $new_code" "$out/downgrade.log" &&
    grep -qaE 'LaunchConditions\. Return value [^1]' "$out/downgrade.log" &&
    msiinfo export "$older_package" LaunchCondition | tr -d '\r' |
    grep -qxF "$(printf 'NOT WIX_DOWNGRADE_DETECTED\tA newer version of Pellix Client is already installed.')"
}
check "... by its launch condition, with the standard message" refused_by_launch_condition
check "... and the current product stays, alone" only_current
check "removal after the upgrade" msiexec 0 remove-upgraded /x "$(winpath "$package")"
check "removal leaves registry and drive C as they were before installing" \
  snapshot removed before "${installer_records[@]}"

# A folder the administrator chose, outside the ANSI code page: an upgrade, a repair and a removal
# that name none find the client there.
all_rows_passed() {
  # all_rows_passed REPORT FOLDER: every module the folder's lists name passed in REPORT.txt.
  local listed passed_rows
  listed=$(cut -d' ' -f1 "$2/"*_depends.dat | sort -u | wc -l)
  passed_rows=$(grep -cE '^[^ ]+ +passed ' "$out/$1.txt")
  echo "# $1: $passed_rows of $listed modules passed"
  [ "$listed" -gt 0 ] && [ "$passed_rows" -eq "$listed" ]
}
custom_diagnostics_pass() { folder=$custom diagnostics_pass "$@"; }
check "the older release installs into the administrator's folder" \
  msiexec 0 custom-older /i "$(winpath "$older_package")" "INSTALLDIR=$custom"
check "the current release, given no folder, upgrades it there" \
  msiexec 0 custom-upgrade /i "$(winpath "$package")"
check "... its modules are in that folder" cmp -s "$custom_unix/host.dll" "$build/bin/host.dll"
check "... and the default folder stays empty" test ! -e "$installed_unix"
check "the diagnostics tool passes the client in that folder" \
  custom_diagnostics_pass custom-diagnostics /n
folder=$custom diagnostics custom-diagnostics-all /d /n
check "... every module of its lists present, valid and within bounds" \
  all_rows_passed custom-diagnostics-all "$custom_unix"
rm -f "$custom_unix/host.dll"
check "a repair that names no folder" \
  msiexec 0 custom-repair /i "$(winpath "$package")" REINSTALL=ALL REINSTALLMODE=omus
check "... restores the deleted module in that folder" \
  cmp -s "$custom_unix/host.dll" "$build/bin/host.dll"
check "a removal by product code, as from Programs and Features" msiexec 0 custom-remove /x "$new_code"
check "... leaves registry and drive C as they were before installing" \
  snapshot custom-removed before "${installer_records[@]}"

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
check "a plain installation leaves the meeting demonstration out" \
  not test -e "$installed_unix/hostbridge_client.exe"

# The installed client.
check "the diagnostics tool (with the Mozilla list) passes the installed client" \
  diagnostics_pass diagnostics /n
diagnostics diagnostics-all /d /n
check "every module of the lists is present, valid and within bounds" \
  all_rows_passed diagnostics-all "$installed_unix"
if [ "$width" = x64 ]; then
  run_into plugin "$helpers/installer/plugin_from_registry.exe"
  check "the browser stand-in finds the plug-in through the registry and scripts both controls" \
    last_line_is PASS "$out/plugin.txt"
  check "... the installed npPellix7.dll" grep -qF "$installed\\npPellix7.dll" "$out/plugin.txt"
fi
# The stand-ins' feature: both controls of the installed PXAddInControls.dll, by ProgID, from the
# script host of the package's width.
cat >"$out/controls.vbs" <<'EOF'
On Error Resume Next
failures = 0
For Each progId In Array("Pellix.PXPageAddin.7", "Pellix.PXRichText.7")
  Set control = CreateObject(progId)
  If Err.Number <> 0 Or Not IsObject(control) Then WScript.Echo "FAIL " & progId & " " & Hex(Err.Number) : failures = failures + 1
  Err.Clear
  Set control = Nothing
Next
If failures = 0 Then WScript.Echo "PASS"
EOF
run_into controls "$cscript" //nologo "$(winpath "$out/controls.vbs")"
check "the stand-ins' feature installs PXAddInControls.dll" test -f "$installed_unix/PXAddInControls.dll"
check "... whose page and rich-text controls a script creates by ProgID" \
  last_line_is PASS "$out/controls.txt"
cat >"$out/monitor.vbs" <<'EOF'
On Error Resume Next
failures = 0
Sub Check(ok, what)
  If Err.Number <> 0 Or Not ok Then WScript.Echo "FAIL " & what & " " & Hex(Err.Number) : failures = failures + 1
  Err.Clear
End Sub
' The room of this run (the argument): each run's watcher is counted on its own.
room = CInt(WScript.Arguments(0))
Set verbs = CreateObject("Pellix.VerbProcessor.1")
Check IsObject(verbs), "create Pellix.VerbProcessor.1"
name = verbs.ExecuteCommand("edit", "room-" & room, "https://p/r" & room, "C:\r\notes.txt", 1, "s", room, 0, 0)
Check name = "notes.txt", "ExecuteCommand"
Check verbs.GetFileWatcherCount(room) = 1, "GetFileWatcherCount"
Set monitor = CreateObject("Pellix.ClientMonitor")
Check IsObject(monitor), "create Pellix.ClientMonitor"
monitor.UpdateTrayIcon
Check True, "UpdateTrayIcon"
If failures = 0 Then WScript.Echo "PASS"
EOF
run_into monitor "$cscript" //nologo "$(winpath "$out/monitor.vbs")" 7
own_processes PXClient7.exe >"$out/monitor-processes.txt"
check "a script creates and calls the monitor's classes through COM activation" \
  last_line_is PASS "$out/monitor.txt"
check "... served by the installed PXClient7.exe" grep -qF "$installed\\PXClient7.exe" "$out/monitor-processes.txt"
if [ "$width" = x64 ]; then
  # A 32-bit script host on 64-bit Windows reaches the 64-bit server too.
  run_into monitor-32 'C:\windows\syswow64\cscript.exe' //nologo "$(winpath "$out/monitor.vbs")" 8
  check "... and from a 32-bit script too" last_line_is PASS "$out/monitor-32.txt"
fi
check "the meeting demonstration installs on request" \
  msiexec 0 demo-add /i "$(winpath "$package")" ADDLOCAL=MeetingDemo
run_into engine "$installed\\hostbridge_client.exe" --seconds 6 --no-script
check "the main job's meeting client starts the installed engine" grep -q '^engine running' "$out/engine.txt"
check "... which shares notepad" grep -q '^sharing .*: accepted$' "$out/engine.txt"
check "... sends its pictures" grep -q ' ScreenData' "$out/engine.txt"
check "... and ends" grep -q '^engine ended; .* 0 refused by the viewer$' "$out/engine.txt"
check "the meeting demonstration is taken out on request" \
  msiexec 0 demo-remove /i "$(winpath "$package")" REMOVE=MeetingDemo
check "... with its file" not test -e "$installed_unix/hostbridge_client.exe"

check "the monitor ends by itself once the script's objects are gone" wait_until_gone PXClient7.exe

# A broken module, a deleted one and a deleted key: reported, then restored by a repair, which
# keeps what the administrator set.
for module in HostingPanel.dll npPellix7.dll; do
  cp "$installed_unix/$module" "$out/$module.installed"
done
[ -z "$skip" ] && truncate -s 100 "$installed_unix/HostingPanel.dll"
diagnostics broken /d /n
check "the diagnostics tool reports the broken module" \
  grep -qE '^HostingPanel.dll +INVALID FILE' "$out/broken.txt"
rm -f "$installed_unix/npPellix7.dll"
diagnostics missing /n
check "... and the deleted one" grep -qE '^npPellix7.dll +MISSING' "$out/missing.txt"
check "... and passes no longer" not grep -q 'passed all' "$out/missing.txt"
"$wine" "$reg" delete 'HKLM\Software\MozillaPlugins' /f "$view" >/dev/null
administrator_settings
# What msiexec /f does; Wine's msiexec has no /f of its own.
check "repair" msiexec 0 repair /i "$(winpath "$package")" REINSTALL=ALL REINSTALLMODE=omus
check "the repair restores the deleted module" \
  cmp -s "$installed_unix/npPellix7.dll" "$out/npPellix7.dll.installed"
check "... and the broken one" cmp -s "$installed_unix/HostingPanel.dll" "$out/HostingPanel.dll.installed"
check "... and the diagnostics pass again" diagnostics_pass repaired /n
check "... and keeps the settings an administrator changed" administrator_settings_kept
check "... and the installation is whole again, keys included" \
  snapshot repaired installed "${package_records[@]}" "${runtime_records[@]}" "${settings_records[@]}"

# Removal after use: what the programs wrote at run time outside the package's keys stays, and so
# does what the administrator set.
check "removal after use" msiexec 0 remove /x "$(winpath "$package")"
check "... keeps the settings an administrator changed" administrator_settings_kept
remove_administrator_settings
check "removal after use leaves only what the programs wrote for the user" \
  snapshot removed-after-use before "${installer_records[@]}" "${runtime_records[@]}"

echo "# pass $passed"
echo "# fail $failed"
[ "$failed" -eq 0 ]
