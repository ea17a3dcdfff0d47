#!/usr/bin/env bash
# Runs Plixo on a project (the bundled sample by default): registers the built add-in and
# starts the development environment with the project open and the add-in connected.
# Without a display it prints the project's cross-reference listing instead.
#
#   ./run.sh [--open] [--windows] [PROJECT.vbp|PROJECT.vbg]   (options in any order)
#     --open      open the reference window at once instead of waiting for the menu entry
#     --windows   the Windows add-in (Wendlock.dll) in the test environment on the project,
#                 under Wine (a display needed)
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
usage() { echo "usage: ./run.sh [--open] [--windows] [PROJECT.vbp|PROJECT.vbg]"; }
open=0
windows=0
project=""
for arg in "$@"; do
  case "$arg" in
    --open) open=1 ;;
    --windows) windows=1 ;;
    --help | -h)
      usage
      exit 0
      ;;
    -*)
      echo "plixo: unknown option $arg" >&2
      usage >&2
      exit 2
      ;;
    *)
      if [ -n "$project" ]; then
        echo "plixo: one project only ($project, $arg)" >&2
        exit 2
      fi
      project=$arg
      ;;
  esac
done
project="${project:-$root/examples/Sample/Sample.vbp}"
# What the user does next to see the cross reference.
if [ "$open" = 1 ]; then
  next="the reference window opens at once"
else
  next="choose Add-Ins > Zarno's Cross Reference V1.1... to see the cross reference"
fi
source "$root/scripts/setup.sh"
bin="$root/build"

if [ "$windows" = 1 ]; then
  if [ -z "${DISPLAY:-}" ]; then
    echo "plixo: no display (DISPLAY is unset), so the Windows windows cannot be shown;"
    echo "plixo: run ./run.sh --windows from a desktop session, or ./test.sh for their tests under a virtual display"
    exit 1
  fi
  build_windows
  prefix="$root/build-win32/wineprefix"
  "$root/scripts/wine-run.sh" "$prefix"  # makes the prefix when it is missing
  winpath() { echo "Z:$(realpath "$1" | tr / '\\')"; }
  windows_open=()
  [ "$open" = 0 ] || windows_open=(--open)
  echo "plixo: starting the test environment under Wine with Wendlock.dll on $project"
  echo "plixo: $next"
  WINEPREFIX=$prefix WINEDEBUG=-all exec wine "$root/build-win32/addin/com/plixo-environment.exe" \
    "${windows_open[@]}" "$(winpath "$root/build-win32/addin/com/Wendlock.dll")" "$(winpath "$project")"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "plixo: no display (DISPLAY and WAYLAND_DISPLAY are unset), so no windows;"
  echo "plixo: the cross-reference listing of $project follows"
  "$bin/xref/plixo-xref" "$project"
  echo
  exit 0
fi

echo "plixo: registering the add-in $bin/addin/Wendlock.so"
"$bin/addin/regsvr" /s "$bin/addin/Wendlock.so"
connect=()
[ "$open" = 0 ] || connect=(--connect Plixo.dWendlock)
echo "plixo: starting the environment on $project"
echo "plixo: $next"
exec "$bin/vbhost/vbhost" "${connect[@]}" "$project"
