#!/usr/bin/env bash
# wine-run.sh PREFIX PROGRAM [ARGS...]: runs a Windows program under Wine in the prefix
# PREFIX (the build folder's own), making the prefix first when it does not exist yet.
# CTest uses it as the emulator of the cross build. Wine's own messages are off.
set -euo pipefail
prefix=$1
shift
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win32
ready="$prefix/.ready"
if [ ! -f "$ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -f "$ready" ]; then
      rm -rf "$prefix"
      wineboot -i >/dev/null 2>&1
      wineserver -w  # wineboot returns before the prefix is ready
      touch "$ready"
    fi
  ) 9>"$prefix.lock"
fi
exec wine "$@"
