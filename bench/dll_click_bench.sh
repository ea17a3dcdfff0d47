#!/usr/bin/env bash
# dll_click_bench.sh [LINES]: under Wine, the add-in's time from a click to the finished
# tree (Wendlock.dll, built with the headless front end, in the test environment:
# plixo-click-bench.exe) beside the whole run of plixo-xref.exe on the same generated
# project of LINES code lines (400000 by default), and both for several thread counts.
# Needs both builds (build/ for the project generator, build-win32/ for the programs).
# Each time is the best of three.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
lines=${1:-400000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$root/build-win32/wineprefix"
run() { "$root/scripts/wine-run.sh" "$prefix" "$@"; }

# The generated project, as the benchmarks write it.
PLIXO_BENCH_PROJECTS="$work" "$root/build/bench/analysis_bench" \
  --benchmark_filter="BM_Read/$lines\$" >/dev/null 2>&1
project="$work/$lines/P.vbp"
[ -f "$project" ] || { echo "dll_click_bench: no project was generated" >&2; exit 1; }
echo "project: $lines lines, $(grep -c '^Module\|^Class\|^Form' "$project") components"

best_of_three() {  # best wall time in ms of three runs of the command
  local best=
  for _ in 1 2 3; do
    local start end ms
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    ms=$(((end - start) / 1000000))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}

xref="$root/build-win32/xref/plixo-xref.exe"
for threads in 1 2 4 8 15; do
  echo "plixo-xref.exe --threads $threads: $(best_of_three run "$xref" --threads "$threads" "$project") ms"
done
xref_ms=$(best_of_three run "$xref" "$project")
echo "plixo-xref.exe (default threads): $xref_ms ms"
click_bench="$root/build-win32/addin/com/plixo-click-bench.exe"
headless="$root/build-win32/addin/com/headless/Wendlock.dll"
for threads in 1 2 4 8 15; do
  echo "click to tree, PLIXO_THREADS=$threads: $(PLIXO_THREADS=$threads run "$click_bench" --repeat 3 \
    "$headless" "$project" | tr -d '\r' | sed -n 's/^best: //p')"
done
click=$(run "$click_bench" --repeat 3 \
  "$root/build-win32/addin/com/headless/Wendlock.dll" "$project" | tr -d '\r')
echo "$click"
click_ms=$(echo "$click" | sed -n 's/^best: \([0-9]*\) ms$/\1/p')
echo "click to tree / plixo-xref.exe: $(awk -v a="$click_ms" -v b="$xref_ms" 'BEGIN { printf "%.2f", a / b }')"
