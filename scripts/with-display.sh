#!/usr/bin/env bash
# Runs one command with a private virtual X display and session D-Bus of its own,
# so that several test runs can share the machine without seeing each other's keys.
# PELL_SCREEN_SIZE chooses the screen, WIDTHxHEIGHT (default 1920x1080).
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARG...]" >&2; exit 2; }

cleanup() {
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  [ -n "${DBUS_SESSION_BUS_PID:-}" ] && kill "$DBUS_SESSION_BUS_PID" 2>/dev/null || true
}
trap cleanup EXIT

size=${PELL_SCREEN_SIZE:-1920x1080}
[[ $size =~ ^[0-9]+x[0-9]+$ ]] || { echo "PELL_SCREEN_SIZE must read WIDTHxHEIGHT, not '$size'" >&2; exit 2; }

# -displayfd lets the server pick a free display number itself: no race between
# runs that start at the same moment.
exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 20 number <&"$fd" || { echo "Xvfb did not start" >&2; exit 1; }
exec {fd}>&-
export DISPLAY=":$number" GDK_BACKEND=x11 NO_AT_BRIDGE=1
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
eval "$(dbus-launch --sh-syntax)"
export DBUS_SESSION_BUS_ADDRESS DBUS_SESSION_BUS_PID

status=0
"$@" || status=$?
exit $status
