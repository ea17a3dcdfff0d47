#!/usr/bin/env bash
# Runs Plixo on a project (the bundled sample by default): registers the built add-in and
# starts the development environment with the project open and the add-in connected.
# Without a display it prints the project's cross-reference listing instead.
#
#   ./run.sh [--open] [PROJECT.vbp|PROJECT.vbg]
#     --open   open the reference window at once instead of waiting for the menu entry
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
open=()
if [ "${1:-}" = "--open" ]; then
  open=(--connect Plixo.dWendlock)
  shift
fi
project="${1:-$root/examples/Sample/Sample.vbp}"
source "$root/scripts/setup.sh"
bin="$root/build"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "plixo: no display (DISPLAY and WAYLAND_DISPLAY are unset), so no windows;"
  echo "plixo: the cross-reference listing of $project follows"
  "$bin/xref/plixo-xref" "$project"
  echo
  exit 0
fi

echo "plixo: registering the add-in $bin/addin/Wendlock.so"
"$bin/addin/regsvr" /s "$bin/addin/Wendlock.so"
echo "plixo: starting the environment on $project"
echo "plixo: choose Add-Ins > Zarno's Cross Reference V1.1... to see the cross reference"
exec "$bin/vbhost/vbhost" "${open[@]}" "$project"
