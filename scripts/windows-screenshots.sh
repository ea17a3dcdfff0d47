#!/usr/bin/env bash
# windows-screenshots.sh OUTDIR: shows each Win32 window of the add-in on the sample
# project under Wine on a virtual display and grabs the screen of each as a PNG (for a
# person to look at; Wine substitutes fonts, so the pictures are not compared in tests):
# the reference window's states and dialogs through plixo_win32_demo.exe, and the
# connection's messages through the test environment with Wendlock.dll.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# The display and ImageMagick (whose import grabs the screen) are installed when missing,
# as every other package; Wine and the built programs come with the Windows build
# (./test.sh).
source "$root/scripts/packages.sh"
install_missing_packages plixo xvfb imagemagick
for built in build-win32/window/win32/plixo_win32_demo.exe build-win32/addin/com/Wendlock.dll; do
  [ -f "$root/$built" ] || { echo "plixo: $built is missing: build for Windows first (./test.sh)"; exit 1; }
done
command -v wine >/dev/null || { echo "plixo: wine is missing: build for Windows first (./test.sh)"; exit 1; }
out=${1:-$root/build-win32/screenshots}
mkdir -p "$out"
prefix="$root/build-win32/wineprefix-display"
demo="$root/build-win32/window/win32/plixo_win32_demo.exe"
environment="$root/build-win32/addin/com/plixo-environment.exe"
winpath() { local p; p=$(realpath "$1"); echo "Z:${p//\//\\}"; }
sample=$(winpath "$root/examples/Sample/Sample.vbp")
wendlock=$(winpath "$root/build-win32/addin/com/Wendlock.dll")
"$root/scripts/wine-display-run.sh" "$prefix" cmd /c exit 0 >/dev/null 2>&1 || true  # the prefix, unmanaged
export WINEPREFIX=$prefix WINEDEBUG=-all
display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1024x768x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
sleep 1
# NAME, then the program and its arguments.
shots=(
  "window|$demo window $sample"
  "expanded|$demo expanded $sample"
  "find|$demo find $sample"
  "busy|$demo busy $sample"
  "loading|$demo loading $sample"
  "about|$demo about $sample"
  "copied|$demo copied $sample"
  "save|$demo save $sample"
  "saved|$demo saved $sample"
  "failed|$demo failed $sample"
  "splash|$demo splash $sample"
  "environment|$environment --open $wendlock $sample"
  "no-project|$environment --open --no-project $wendlock $sample"
  "no-add-ins-menu|$environment --no-add-ins-menu $wendlock $sample"
)
for shot in "${shots[@]}"; do
  name=${shot%%|*}
  read -r -a command <<<"${shot#*|}"
  DISPLAY=$display wine "${command[@]}" >/dev/null 2>&1 &
  pid=$!
  sleep 6
  DISPLAY=$display import -window root "$out/$name.png"
  kill "$pid" 2>/dev/null || true
  DISPLAY=$display wineserver -k 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "plixo: $out/$name.png"
done
