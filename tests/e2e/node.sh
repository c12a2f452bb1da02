#!/usr/bin/env bash
# Runs Node.js with the packages of the end-to-end tests and benches
# (selenium-webdriver). They are installed from this folder's lockfile into the
# build folder (<build>/e2e), never into the checkout. The build is
# PELL_BUILD_DIR, else the one PELL_BINARY comes from (<build>/host/shell/pell),
# else the checkout's build/. Its Node.js is used (scripts/find-node.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
if [ -n "${PELL_BUILD_DIR:-}" ]; then
  build_dir=$PELL_BUILD_DIR
elif [ -n "${PELL_BINARY:-}" ]; then
  build_dir=$(dirname "$(realpath "$PELL_BINARY")")/../..
else
  build_dir=$root/build
fi
build_dir=$(realpath "$build_dir")
PATH="$("$root/scripts/find-node.sh" "$build_dir"):$PATH"
packages=$build_dir/e2e
mkdir -p "$packages"
# Copied only when changed, so that an unchanged lockfile keeps its install.
for file in package.json package-lock.json; do
  cmp -s "$here/$file" "$packages/$file" || cp "$here/$file" "$packages/$file"
done
stamp=$packages/node_modules/.pell-npm-ci.stamp
if [ ! -e "$stamp" ] || [ "$packages/package-lock.json" -nt "$stamp" ]; then
  (cd "$packages" && npm ci --no-audit --no-fund >/dev/null)
  touch "$stamp"
fi
export PELL_E2E_PACKAGES=$packages
# In NODE_OPTIONS, so that the Node.js processes these start (the test runner's
# files, a probe, a bench's second part) find the packages too.
export NODE_OPTIONS="--import=\"$here/packages.js\"${NODE_OPTIONS:+ $NODE_OPTIONS}"
exec node "$@"
