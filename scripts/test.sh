#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the C++ tests (CTest),
# the page's unit tests (vitest) and the end-to-end tests of the real program.
# It starts what the tests need itself: a virtual X display and a session D-Bus.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"

cleanup() {
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  [ -n "${DBUS_SESSION_BUS_PID:-}" ] && kill "$DBUS_SESSION_BUS_PID" 2>/dev/null || true
}
trap cleanup EXIT

display=:99
while [ -e "/tmp/.X${display#:}-lock" ]; do display=":$(( ${display#:} + 1 ))"; done
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=$display GDK_BACKEND=x11 NO_AT_BRIDGE=1
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
eval "$(dbus-launch --sh-syntax)"
export DBUS_SESSION_BUS_ADDRESS DBUS_SESSION_BUS_PID

status=0
echo "== C++ tests"
ctest --test-dir "$root/build" --output-on-failure -j"$(nproc)" || status=1
echo "== page unit tests"
(cd "$root/ui" && npm test) || status=1
if [ -x "$root/tests/e2e/run.sh" ]; then
  echo "== end-to-end tests"
  PELL_BINARY="$root/build/host/shell/pell" "$root/tests/e2e/run.sh" || status=1
fi
exit $status
