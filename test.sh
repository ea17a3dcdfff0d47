#!/usr/bin/env bash
# Runs every test: installs what is missing, builds both targets (Linux, and 32-bit
# Windows cross-built with MinGW-w64), then runs both suites through CTest (the Windows
# one under Wine, in a prefix made for this run inside build-win32/).
#   ./test.sh             both builds and both suites
#   ./test.sh --sanitize  the Linux build with AddressSanitizer, its leak detector and
#                         UndefinedBehaviorSanitizer in build-sanitize/, and the Linux suite
#                         on it (.ci/run runs both)
# A compiler warning fails the build here (and so in CI): PLIXO_WERROR=OFF ./test.sh turns
# that off for local work.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
sanitize=0
case "${1:-}" in
  "") ;;
  --sanitize) sanitize=1 ;;
  *)
    echo "usage: ./test.sh [--sanitize]" >&2
    exit 2
    ;;
esac
export PLIXO_WERROR=${PLIXO_WERROR:-ON}
plixo_build_now=$((1 - sanitize))  # (setup.sh builds ./build unless told not to)
source "$root/scripts/setup.sh"
install_missing_packages plixo "${test_packages[@]}"
export QT_QPA_PLATFORM=offscreen
# No test may touch the user's own registry file, whatever it forgets to set.
registry_dir=$(mktemp -d)
export PLIXO_REGISTRY="$registry_dir/registry.reg"
prefix="$root/build-win32/wineprefix"
cleanup() {
  rm -rf "$registry_dir"
  if command -v wineserver >/dev/null; then WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true; fi
}
trap cleanup EXIT
# One wineserver for the prefix through the whole run, ended by cleanup: none closes while
# a test's program connects to it (see scripts/wine-run.sh).
export PLIXO_WINESERVER_PERSIST=
# The Linux suite's tests that run the Windows programs under Wine: under heavy load Wine
# itself now and then fails as a program starts or ends (its client loses the server:
# "wine client error:...", or the wine process dies of a signal), whatever the program
# does; as in the Windows suite, such a test gets one more run.
wine_tests='^WindowsBuildTest\.'

if [ "$sanitize" = 1 ]; then
  build="$root/build-sanitize"
  build_linux "$build" -DPLIXO_SANITIZE=ON -DPLIXO_BENCH=OFF
  # Every finding ends the program with a report and a failed test; leaks are findings.
  export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1
  export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
  export LSAN_OPTIONS="suppressions=$root/scripts/lsan-suppressions.txt:print_suppressions=0"
  echo "plixo: running the tests under the sanitizers"
  start=$SECONDS
  ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 900 -E "$wine_tests"
  ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 900 -R "$wine_tests" \
    --repeat until-pass:2
  echo "plixo: sanitizer tests done in $((SECONDS - start)) s"
  exit 0
fi

build_windows
echo "plixo: making a Wine prefix for this run"
WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true  # (one left from earlier work)
rm -rf "$prefix" "$prefix.lock" "$prefix.wineserver.log"
start=$SECONDS
"$root/scripts/wine-run.sh" "$prefix"
echo "plixo: Wine prefix ready in $((SECONDS - start)) s"
# The Linux suite also runs plixo-xref.exe beside plixo-xref (equal answers).
echo "plixo: running the tests"
ctest --test-dir "$root/build" --output-on-failure -j"$(nproc)" --timeout 600 -E "$wine_tests"
ctest --test-dir "$root/build" --output-on-failure -j"$(nproc)" --timeout 600 -R "$wine_tests" \
  --repeat until-pass:2
echo "plixo: running the Windows tests under Wine"
start=$SECONDS
# Under heavy load Wine now and then kills a process as it starts (seen: a test that only
# skips itself ended in a segmentation fault after 0.2 s); a failed test gets one more run.
ctest --test-dir "$root/build-win32" --output-on-failure -j"$(nproc)" --timeout 600 \
  --repeat until-pass:2
echo "plixo: Windows tests done in $((SECONDS - start)) s"
