#!/usr/bin/env bash
# Installs the Debian packages the build needs (when missing), then configures and
# builds into ./build (not when the caller set plixo_build_now=0 before sourcing it);
# build_linux does that for any build folder, build_windows the same for the 32-bit Windows
# build in ./build-win32 (cross-built with MinGW-w64; its tests run under Wine). Sourced by
# run.sh and test.sh. PLIXO_WERROR (ON or OFF; test.sh sets ON unless given) sets whether a
# compiler warning fails the build; unset, a build folder keeps what it was configured with.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libgl-dev libxcb1-dev nlohmann-json3-dev libcli11-dev unrtf xvfb xauth
  fonts-liberation2 xdg-utils locales)
# The Windows build: the cross compiler with posix threads, its tools, GoogleTest's
# sources, and Wine with its 32-bit half (which needs the i386 architecture); pefile
# reads the add-in library's resources (the build takes the standard type library out of
# Wine's, a test checks the version record).
# nsis makes the setup program (Plixo-<version>-setup.exe); Wine's own fonts go into the
# test prefixes (scripts/wine-run.sh).
windows_packages=(g++-mingw-w64-i686-posix mingw-w64-tools googletest wine wine32:i386
  fonts-wine python3-pefile nsis)
# What only the tests use: Neovim's and Emacs's (eglot) language clients talk to plixo-lsp end to end; the
# .deb's test builds it with CPack (dpkg-shlibdeps, file), checks it with lintian and
# formats its manual pages (man-db).
test_packages=(neovim emacs-nox elpa-eglot dpkg-dev file lintian man-db)

source "$root/scripts/packages.sh"
install_missing_packages plixo "${packages[@]}"

# Ninja's progress lines left out of the output; a failed build still fails the script
# (pipefail: the pipeline fails with the build, the filter itself never does).
filter_progress() { grep -v -E '^\[[0-9]+/[0-9]+\] ' || true; }

# configure_build FOLDER [CMAKE OPTIONS...]: configures FOLDER the first time; later only when
# PLIXO_WERROR asks for another setting than the folder has.
configure_build() {
  local build=$1
  shift
  local werror=()
  [ -z "${PLIXO_WERROR:-}" ] || werror=(-DPLIXO_WERROR="$PLIXO_WERROR")
  if [ ! -f "$build/build.ninja" ]; then
    echo "plixo: configuring in $build"
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${werror[@]}" "$@" >/dev/null
  elif ((${#werror[@]})) && ! grep -qx "PLIXO_WERROR:BOOL=$PLIXO_WERROR" "$build/CMakeCache.txt"; then
    echo "plixo: configuring $build with PLIXO_WERROR=$PLIXO_WERROR"
    cmake -S "$root" -B "$build" "${werror[@]}" >/dev/null
  fi
}

# build_linux [FOLDER [CMAKE OPTIONS...]]: configures (see configure_build) and builds the Linux
# build in FOLDER, ./build by default.
build_linux() {
  local build=${1:-$root/build}
  shift $(($# > 0 ? 1 : 0))
  configure_build "$build" "$@"
  echo "plixo: building in $build"
  cmake --build "$build" -- -j"$(nproc)" | filter_progress
}
[ "${plixo_build_now:-1}" = 0 ] || build_linux

# build_windows: installs what the Windows build misses, then cross-builds into
# ./build-win32 (test.sh, and so CI, call it; so does run.sh --windows).
build_windows() {
  if ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed" &&
    ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "plixo: adding the i386 architecture for wine32"
    as_root dpkg --add-architecture i386
  fi
  install_missing_packages plixo "${windows_packages[@]}"
  local build="$root/build-win32"
  configure_build "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-i686.cmake"
  echo "plixo: building for Windows"
  cmake --build "$build" -- -j"$(nproc)" | filter_progress
}
