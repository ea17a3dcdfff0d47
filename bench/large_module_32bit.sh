#!/usr/bin/env bash
# large_module_32bit.sh [MB...]: what the 32-bit Windows build can analyse. Writes a module
# of the densest code (one use of one name in every two bytes: "a=a+a+...") of each size
# (default: 16, the 32-bit file limit, and 24), runs build-win32's plixo-xref.exe on it
# under Wine and prints the size, the outcome, the time and the peak memory. A file over
# the limit is refused before it is read (the "file too large" warning).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tool="$root/build-win32/xref/plixo-xref.exe"
[ -f "$tool" ] || { echo "no $tool (build the Windows target first)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ $# -gt 0 ] || set -- 16 24
for mb in "$@"; do
  python3 - "$mb" "$work/m$mb" <<'PY'
import sys
target = int(float(sys.argv[1]) * 1024 * 1024)
name = sys.argv[2]
header = b'Attribute VB_Name = "mBig"\r\nPublic a As Long\r\nPublic Sub Work()\r\n'
line = b"a=a" + b"+a" * 30 + b"\r\n"
with open(name + ".bas", "wb") as f:
    f.write(header)
    # A whole number of lines, the file at most the size asked for.
    f.write(line * ((target - len(header) - 9) // len(line)))
    f.write(b"End Sub\r\n")
with open(name + ".vbp", "wb") as f:
    f.write(b'Type=Exe\r\nModule=mBig; m%s.bas\r\nName="Big"\r\n' % sys.argv[1].encode())
PY
  bytes=$(stat -c %s "$work/m$mb.bas")
  set +e
  /usr/bin/time -f "%e %M" -o "$work/time" "$root/scripts/wine-run.sh" "$root/build-win32/wineprefix" \
    "$tool" "Z:${work//\//\\}\\m$mb.vbp" >/dev/null 2>"$work/err"
  status=$?
  set -e
  read -r seconds kilobytes < <(tail -1 "$work/time")
  outcome="analysed"
  if grep -q "file too large" "$work/err"; then outcome="refused: file too large"; fi
  if [ $status -ne 0 ]; then outcome="failed: $(grep -v '^Command' "$work/err" | tail -1)"; fi
  printf '%s MB (%s bytes): %s; %s s, peak %s MB\n' "$mb" "$bytes" "$outcome" "$seconds" "$((kilobytes / 1024))"
done
