#!/usr/bin/env bash
# Runs the end-to-end tests against a built pell. The caller provides the X
# display (DISPLAY), a session bus (DBUS_SESSION_BUS_ADDRESS) and the program
# (PELL_BINARY). Extra arguments go to node's test runner (e.g. a file name).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
: "${DISPLAY:?DISPLAY must name an X display (e.g. Xvfb)}"
: "${DBUS_SESSION_BUS_ADDRESS:?DBUS_SESSION_BUS_ADDRESS must name a session bus}"
: "${PELL_BINARY:?PELL_BINARY must name the built pell executable}"
export PELL_BINARY=$(realpath "$PELL_BINARY")
cd "$here"
if [ $# -eq 0 ]; then set -- *.test.js; fi
# The limit holds for a whole file: the reminder case alone waits up to 75 s.
exec "$here/node.sh" --test --test-concurrency=1 --test-timeout=600000 "$@"
