#!/usr/bin/env bash
# Installs the Debian packages of scripts/apt-packages.txt that are missing:
# what the program needs. With --tests, also those of apt-packages-test.txt.
# Node.js 20 or later is expected on PATH; Debian's own nodejs is used only when none is there.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

lists=("$here/apt-packages.txt")
if [ "${1:-}" = "--tests" ]; then lists+=("$here/apt-packages-test.txt"); fi
mapfile -t wanted < <(cat "${lists[@]}" | grep -vE '^\s*(#|$)')
if ! command -v node >/dev/null 2>&1; then wanted+=(nodejs npm); fi

missing=()
for pkg in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

major=$(node -p 'process.versions.node.split(".")[0]')
if [ "$major" -lt 20 ]; then
  echo "Node.js 20 or later is needed (found $(node -v))" >&2
  exit 1
fi
