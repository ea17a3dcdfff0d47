#!/usr/bin/env bash
# Runs every test: installs what is missing, builds, then runs CTest.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
source "$root/scripts/setup.sh"
export QT_QPA_PLATFORM=offscreen
echo "plixo: running the tests"
ctest --test-dir "$root/build" --output-on-failure -j"$(nproc)" --timeout 600
