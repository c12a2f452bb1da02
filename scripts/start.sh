#!/usr/bin/env bash
# Installs what is missing, builds, and starts Pell 待办 on the current X display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
exec "$root/build/host/shell/pell" "$@"
