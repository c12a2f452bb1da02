#!/usr/bin/env bash
# Runs every test against the built tree; the caller provides the display and
# the session bus (scripts/test.sh runs this inside scripts/with-display.sh).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# The Node.js the build used (scripts/find-node.sh) runs the page's tests too.
PATH="$("$root/scripts/find-node.sh" "$root/build"):$PATH"
# The tests read and type Chinese through X tools (xprop, xdotool search and
# type), which need a UTF-8 locale; a fresh system may have none set.
case "${LC_ALL:-${LC_CTYPE:-${LANG:-}}}" in
  *UTF-8* | *utf8*) ;;
  *) unset LC_ALL LC_CTYPE; export LANG=C.UTF-8 ;;
esac
status=0
echo "== C++ tests"
ctest --test-dir "$root/build" --output-on-failure -j"$(nproc)" || status=1
echo "== page unit tests"
(cd "$root/build/ui" && npm test) || status=1
if [ -x "$root/tests/e2e/run.sh" ]; then
  echo "== end-to-end tests"
  PELL_BINARY="$root/build/host/shell/pell" "$root/tests/e2e/run.sh" || status=1
fi
exit $status
