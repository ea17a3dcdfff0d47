#!/usr/bin/env bash
# Installs the Debian packages the build needs (when missing), then configures and
# builds into ./build; build_windows does the same for the 32-bit Windows build in
# ./build-win32 (cross-built with MinGW-w64; its tests run under Wine). Sourced by run.sh
# and test.sh.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libgl-dev libxcb1-dev nlohmann-json3-dev libcli11-dev unrtf xvfb xauth
  fonts-liberation2 xdg-utils)
# The Windows build: the cross compiler with posix threads, its tools, GoogleTest's
# sources, and Wine with its 32-bit half (which needs the i386 architecture); pefile
# reads the add-in library's resources (the build takes the standard type library out of
# Wine's, a test checks the version record).
# Wine's own fonts go into the test prefixes (scripts/wine-run.sh).
windows_packages=(g++-mingw-w64-i686-posix mingw-w64-tools googletest wine wine32:i386
  fonts-wine python3-pefile)
# What only the tests use: Neovim's language client talks to plixo-lsp end to end.
test_packages=(neovim)

source "$root/scripts/packages.sh"
install_missing_packages plixo "${packages[@]}"

build="$root/build"
if [ ! -f "$build/build.ninja" ]; then
  echo "plixo: configuring in $build"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
# Ninja's progress lines left out of the output; a failed build still fails the script
# (pipefail: the pipeline fails with the build, the filter itself never does).
filter_progress() { grep -v -E '^\[[0-9]+/[0-9]+\] ' || true; }

echo "plixo: building"
cmake --build "$build" -- -j"$(nproc)" | filter_progress

# build_windows: installs what the Windows build misses, then cross-builds into
# ./build-win32 (test.sh, and so CI, call it; run.sh does not).
build_windows() {
  if ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed" &&
    ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "plixo: adding the i386 architecture for wine32"
    if [ "$(id -u)" -eq 0 ]; then dpkg --add-architecture i386; else sudo dpkg --add-architecture i386; fi
  fi
  install_missing_packages plixo "${windows_packages[@]}"
  local build="$root/build-win32"
  if [ ! -f "$build/build.ninja" ]; then
    echo "plixo: configuring the Windows build in $build"
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-i686.cmake" >/dev/null
  fi
  echo "plixo: building for Windows"
  cmake --build "$build" -- -j"$(nproc)" | filter_progress
}
