#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the C++ tests (CTest),
# the page's unit tests (vitest) and the end-to-end tests of the real program.
# It starts what the tests need itself: a virtual X display and a session D-Bus.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" --tests --build-dir "$root/build"
"$root/scripts/build.sh"
exec "$root/scripts/with-display.sh" "$root/scripts/run-tests.sh"
