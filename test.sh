#!/usr/bin/env bash
# Runs every test: installs what is missing, builds, then runs CTest.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
source "$root/scripts/setup.sh"
export QT_QPA_PLATFORM=offscreen
# No test may touch the user's own registry file, whatever it forgets to set.
registry_dir=$(mktemp -d)
trap 'rm -rf "$registry_dir"' EXIT
export PLIXO_REGISTRY="$registry_dir/registry.reg"
echo "plixo: running the tests"
ctest --test-dir "$root/build" --output-on-failure -j"$(nproc)" --timeout 600
