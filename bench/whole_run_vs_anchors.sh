#!/usr/bin/env bash
# Times plixo-xref's whole run beside its two anchors on generated projects, as whole
# processes (hyperfine, medians), and prints one Markdown table:
#   - ripgrep printing every word with its line and column (the same job as a plain search);
#   - identifier-floor: reading the files and splitting them into identifiers with line and
#     column, nothing else (what no cross-reference run can beat).
# Each size runs on all the cores the process may use, on one thread, and on two cores
# (taskset -c 0,1); the peak memory of one plixo-xref run is set against the project's size.
# The goal column holds each row to its bound: on all cores at most 1.2 times ripgrep and
# 2.5 times the floor, on one thread at most 5 times the floor, on two cores at most 1.2
# times ripgrep; peak memory at most 6 times the source. The load column is the machine's
# one-minute load average as the row started and as it ended (other work moves the times).
#
#   bench/whole_run_vs_anchors.sh [BUILD_DIR] [LINES ...]   (default: build, 100000 400000 1000000 3000000)
# The projects are written once into $PLIXO_BENCH_PROJECTS (default /tmp/plixo-bench-projects).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100000 400000 1000000 3000000)
projects=${PLIXO_BENCH_PROJECTS:-/tmp/plixo-bench-projects}
runs=${PLIXO_BENCH_RUNS:-7}
for tool in hyperfine rg taskset python3; do
  command -v "$tool" >/dev/null || { echo "whole_run_vs_anchors: $tool is missing (apt-get install hyperfine ripgrep)" >&2; exit 1; }
done
xref=$build/xref/plixo-xref
floor=$build/bench/identifier-floor
writer=$build/bench/write-generated-project
for program in "$xref" "$floor" "$writer"; do
  [ -x "$program" ] || { echo "whole_run_vs_anchors: $program is not built" >&2; exit 1; }
done
cores=$(nproc)
word='[A-Za-z][A-Za-z0-9_]*'
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

median() {  # median of hyperfine's JSON export in milliseconds
  python3 -c 'import json,statistics,sys; print("%.0f" % (1000*statistics.median(json.load(open(sys.argv[1]))["results"][0]["times"])))' "$1"
}

echo "| Code lines | Setting | plixo-xref | ripgrep | floor | xref/ripgrep | xref/floor | Peak RSS / source | Goal | Load |"
echo "|---|---|---|---|---|---|---|---|---|---|"
for lines in "${sizes[@]}"; do
  dir=$projects/$lines
  [ -f "$dir/P.vbp" ] || "$writer" "$lines" "$dir" >/dev/null
  source_kb=$(du -sk "$dir" | cut -f1)
  peak_kb=$(/usr/bin/time -f %M "$xref" "$dir/P.vbp" 2>&1 >/dev/null | tail -1)
  memory=$(python3 -c "print('%.1f' % ($peak_kb / $source_kb))")
  for setting in all one two; do
    case $setting in
      all) pin=(); threads=$cores; label="all $cores cores" ;;
      one) pin=(); threads=1; label="1 thread" ;;
      two) pin=(taskset -c 0,1); threads=2; label="2 cores" ;;
    esac
    xref_args=(--threads "$threads")
    [ "$setting" = all ] && xref_args=()
    load=$(cut -d' ' -f1 /proc/loadavg)
    hyperfine -N --warmup 1 --runs "$runs" --export-json "$results/x.json" \
      "${pin[*]} $xref ${xref_args[*]} $dir/P.vbp" >/dev/null 2>&1
    hyperfine -N --warmup 1 --runs "$runs" --export-json "$results/r.json" \
      "${pin[*]} rg -j$threads -o -n --column -w $word $dir" >/dev/null 2>&1
    hyperfine -N --warmup 1 --runs "$runs" --export-json "$results/f.json" \
      "${pin[*]} $floor --threads $threads $dir" >/dev/null 2>&1
    x=$(median "$results/x.json"); r=$(median "$results/r.json"); f=$(median "$results/f.json")
    loadEnd=$(cut -d' ' -f1 /proc/loadavg)
    python3 - "$lines" "$label" "$setting" "$x" "$r" "$f" "$memory" "$load" "$loadEnd" "$results/ratios" <<'PY'
import sys
lines, label, setting = sys.argv[1:4]
x, r, f, memory = (float(v) for v in sys.argv[4:8])
load, loadEnd = sys.argv[8:10]
byRipgrep, byFloor = x / max(r, 1), x / max(f, 1)
bounds = {"all": [("ripgrep", byRipgrep, 1.2), ("floor", byFloor, 2.5)],
          "one": [("floor", byFloor, 5.0)],
          "two": [("ripgrep", byRipgrep, 1.2)]}[setting] + [("memory", memory, 6.0)]
missed = [name for name, value, bound in bounds if value > bound]
goal = "met" if not missed else "missed (" + ", ".join(missed) + ")"
with open(sys.argv[10], "a") as out:
    out.write("%s %s %.3f\n" % (label, lines, byRipgrep))
print("| {:,} | {} | {:,.0f} ms | {:,.0f} ms | {:,.0f} ms | {:.2f} | {:.1f} | {:.1f} | {} | {}–{} |".format(
    int(lines), label, x, r, f, byRipgrep, byFloor, memory, goal, load, loadEnd))
PY
  done
done
# Whether the ratio to ripgrep stays flat with the project's size, per setting.
python3 - "$results/ratios" <<'PY'
import collections, sys
rows = collections.OrderedDict()
for line in open(sys.argv[1]):
    *label, lines, ratio = line.split()
    rows.setdefault(" ".join(label), []).append((int(lines), float(ratio)))
for label, points in rows.items():
    points.sort()
    if len(points) > 1:
        print("\nxref/ripgrep, %s: %s (%.2f times from %s to %s lines)" % (
            label, ", ".join("%.2f" % r for _, r in points), points[-1][1] / points[0][1],
            "{:,}".format(points[0][0]), "{:,}".format(points[-1][0])), end="")
print()
PY
