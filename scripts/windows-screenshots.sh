#!/usr/bin/env bash
# windows-screenshots.sh OUTDIR: shows each Win32 window of the add-in on the sample
# project under Wine on a virtual display and grabs the screen of each as a PNG (for a
# person to look at; Wine substitutes fonts, so the pictures are not compared in tests).
set -euo pipefail
for tool in Xvfb import wine; do
  command -v "$tool" >/dev/null || { echo "plixo: $tool is missing (packages xvfb, imagemagick, wine)"; exit 1; }
done
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-win32/screenshots}
mkdir -p "$out"
prefix="$root/build-win32/wineprefix-display"
demo="$root/build-win32/window/win32/plixo_win32_demo.exe"
sample="Z:${root//\//\\}\\examples\\Sample\\Sample.vbp"
"$root/scripts/wine-display-run.sh" "$prefix" cmd /c exit 0 >/dev/null 2>&1 || true  # the prefix, unmanaged
export WINEPREFIX=$prefix WINEDEBUG=-all
display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1024x768x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
sleep 1
for mode in window expanded find busy splash; do
  DISPLAY=$display wine "$demo" "$mode" "$sample" >/dev/null 2>&1 &
  pid=$!
  sleep 6
  DISPLAY=$display import -window root "$out/$mode.png"
  kill "$pid" 2>/dev/null || true
  DISPLAY=$display wineserver -k 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "plixo: $out/$mode.png"
done
