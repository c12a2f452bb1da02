#!/usr/bin/env bash
# Configures and builds everything, the web interface included, into build/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELL_BUILD_TESTS=ON >/dev/null
cmake --build "$root/build" -j"$(nproc)"
