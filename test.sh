#!/usr/bin/env bash
# Runs every test: installs what is missing, builds both targets (Linux, and 32-bit
# Windows cross-built with MinGW-w64), then runs both suites through CTest (the Windows
# one under Wine, in a prefix made for this run inside build-win32/).
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
source "$root/scripts/setup.sh"
install_missing_packages plixo "${test_packages[@]}"
build_windows
export QT_QPA_PLATFORM=offscreen
# No test may touch the user's own registry file, whatever it forgets to set.
registry_dir=$(mktemp -d)
prefix="$root/build-win32/wineprefix"
cleanup() {
  rm -rf "$registry_dir"
  WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
}
trap cleanup EXIT
export PLIXO_REGISTRY="$registry_dir/registry.reg"
echo "plixo: making a Wine prefix for this run"
rm -rf "$prefix" "$prefix.lock"
start=$SECONDS
"$root/scripts/wine-run.sh" "$prefix"
echo "plixo: Wine prefix ready in $((SECONDS - start)) s"
# The Linux suite also runs plixo-xref.exe beside plixo-xref (equal answers).
echo "plixo: running the tests"
ctest --test-dir "$root/build" --output-on-failure -j"$(nproc)" --timeout 600
echo "plixo: running the Windows tests under Wine"
start=$SECONDS
# Under heavy load Wine now and then kills a process as it starts (seen: a test that only
# skips itself ended in a segmentation fault after 0.2 s); a failed test gets one more run.
ctest --test-dir "$root/build-win32" --output-on-failure -j"$(nproc)" --timeout 600 \
  --repeat until-pass:2
echo "plixo: Windows tests done in $((SECONDS - start)) s"
