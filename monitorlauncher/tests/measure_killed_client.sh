#!/bin/bash
# Measures how long PXClient7 outlives a COM client that is killed while it holds objects (COM's
# own clean-up of a dead client's references). Not a test: it may wait many minutes. Run it in a
# Wine session of its own, e.g.
#   tools/wine-session.sh /tmp/measure-prefix build/x64/tools/winekeeper.exe -- \
#     monitorlauncher/tests/measure_killed_client.sh build/x64/bin-monitor 600
# Leaves the server's classes registered in that prefix.
set -u
bin=$(realpath "$1")
limit=${2:-600}
wine=/usr/lib/wine/wine64
log=$(mktemp)
export PXADDIN7_LOG="Z:${log//\//\\}"
"$wine" "$bin/PXClient7.exe" /RegServer || { echo "registration failed: $?"; exit 1; }
# Wine's COM reads classes from the machine-wide root only.
for key in 'Pellix.VerbProcessor.1' 'Pellix.ClientMonitor.1' \
    'CLSID\{114C80FB-BEAE-40F5-B882-50881B0DFBE7}' 'CLSID\{E3539E20-86C1-4617-8F0E-CDEE5A16D481}'; do
  "$wine" 'C:\windows\system32\reg.exe' copy "HKCU\\Software\\Classes\\$key" \
    "HKLM\\Software\\Classes\\$key" /s /f >/dev/null
done
"$wine" "$bin/pxclient_hold_client.exe" NoEvent >/dev/null 2>&1 &
client=$!
for _ in $(seq 1 100); do grep -q "PXClientWinMain embedding=1" "$log" && break; sleep 0.2; done
sleep 2
kill -9 "$client"
start=$(date +%s)
echo "client killed; waiting up to $limit s for the server to end"
while [ $(($(date +%s) - start)) -lt "$limit" ]; do
  if grep -q "PXClientWinMain returns" "$log"; then
    echo "server ended $(($(date +%s) - start)) s after its client was killed"
    exit 0
  fi
  sleep 1
done
echo "server still running $limit s after its client was killed"
