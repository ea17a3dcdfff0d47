#!/usr/bin/env bash
# Installs the Debian packages the build needs (when missing), then configures and
# builds into ./build. Sourced by run.sh and test.sh.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libgl-dev nlohmann-json3-dev libcli11-dev unrtf xvfb xauth fonts-liberation2
  xdg-utils neovim)

source "$root/scripts/packages.sh"
install_missing_packages plixo "${packages[@]}"

build="$root/build"
if [ ! -f "$build/build.ninja" ]; then
  echo "plixo: configuring in $build"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
echo "plixo: building"
cmake --build "$build" -- -j"$(nproc)" | grep -v -E '^\[[0-9]+/[0-9]+\] ' || true
test "${PIPESTATUS[0]}" -eq 0
