#!/usr/bin/env bash
# Installs what is missing, builds, and starts Pell 待办 on the current X display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" --build-dir "$root/build"
# The program alone: no tests, no benchmarks.
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELL_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build" --target pell -j"$(nproc)"
exec "$root/build/host/shell/pell" "$@"
