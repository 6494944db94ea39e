#!/bin/bash
# Runs a command inside one Wine session: a private Xvfb display, the Wine prefix (created on first
# use), one persistent wineserver and a keeper process holding a window, so that each test program
# starts in tens of milliseconds. Tears down only what it started, whatever the command does.
# usage: wine-session.sh PREFIX KEEPER_EXE -- command [args...]
# PELLIX_SCREEN (e.g. 1920x1080x24) sets the display size and depth; 1024x768x24 by default.
# PELLIX_XORG_CONFIG (a file) runs the session on Xorg with that configuration instead of Xvfb
# (the dummy driver with several monitors).
set -u
prefix=$(realpath -m "$1")
keeper=$2
shift 2
[ "${1:-}" = "--" ] && shift

export WINEPREFIX=$prefix
export WINEDEBUG=-all
export WINELOADER=/usr/lib/wine/wine64
export WINESERVER=/usr/lib/wine/wineserver64
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wine=/usr/lib/wine/wine64
server=/usr/lib/wine/wineserver64

xvfb_pid=
started_server=0
cleanup() {
  if [ "$started_server" = 1 ]; then
    "$server" -k >/dev/null 2>&1
    "$server" -w >/dev/null 2>&1
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  [ -n "${fdfile:-}" ] && rm -rf "$fdfile" "$fdfile.d"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A free display number, chosen by the X server itself.
fdfile=$(mktemp)
if [ -n "${PELLIX_XORG_CONFIG:-}" ]; then
  # A private configuration folder (none of the system's), log beside the configuration.
  mkdir -p "$fdfile.d"
  Xorg -config "$(realpath "$PELLIX_XORG_CONFIG")" -configdir "$fdfile.d" \
    -logfile "$(realpath -m "$PELLIX_XORG_CONFIG").log" -displayfd 3 -nolisten tcp -noreset \
    3>"$fdfile" >/dev/null 2>&1 &
else
  Xvfb -displayfd 3 -screen 0 "${PELLIX_SCREEN:-1024x768x24}" -nolisten tcp -noreset 3>"$fdfile" >/dev/null 2>&1 &
fi
xvfb_pid=$!
for _ in $(seq 1 100); do
  [ -s "$fdfile" ] && break
  sleep 0.1
done
display=$(tr -dc '0-9' <"$fdfile")
if [ -z "$display" ]; then
  echo "wine-session: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=:$display

mkdir -p "$(dirname "$prefix")"
# An earlier run's server for this prefix would serve the wrong display: end it first.
"$server" -k >/dev/null 2>&1
"$server" -w >/dev/null 2>&1
started_server=1
"$server" -p
if [ ! -f "$prefix/system.reg" ]; then
  echo "wine-session: creating Wine prefix $prefix"
  # Output to /dev/null: Wine's background services inherit it and would hold a pipe open.
  "$wine" wineboot -i >/dev/null 2>&1
  # Unmanaged windows: dialogs close at once and captions lie inside the window's screen area.
  "$wine" 'C:\windows\system32\reg.exe' add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  # A crashing test must fail, not wait for ever in the crash dialog.
  "$wine" 'C:\windows\system32\reg.exe' add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  # The session that made the prefix is ended and a new one started: in that first session the
  # panel's menu thread and the monitor launcher have been seen slowed by seconds at each start
  # (a 100-cycle panel test took 216 s there, 14 s in any later session).
  "$server" -k >/dev/null 2>&1
  "$server" -w >/dev/null 2>&1
  "$server" -p
  "$wine" wineboot >/dev/null 2>&1
else
  "$wine" wineboot >/dev/null 2>&1
fi
# Xorg with several monitors has no RandR, and Wine's desktop process fails listing modes through
# XVidMode (programs then see the previous monitor list): without XVidMode, Wine lists the
# monitors Xinerama gives. Set once in the prefix, then the session starts again to read it.
if [ -n "${PELLIX_XORG_CONFIG:-}" ] && ! grep -q '"UseXVidMode"="N"' "$prefix/user.reg" 2>/dev/null; then
  "$wine" 'C:\windows\system32\reg.exe' add 'HKCU\Software\Wine\X11 Driver' /v UseXVidMode /d N /f >/dev/null 2>&1
  "$server" -k >/dev/null 2>&1
  "$server" -w >/dev/null 2>&1
  "$server" -p
  "$wine" wineboot >/dev/null 2>&1
fi
if [ -n "$keeper" ] && [ -f "$keeper" ]; then
  "$wine" "$keeper" >/dev/null 2>&1 &
fi

"$@"
exit $?
