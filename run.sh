#!/usr/bin/env bash
# Runs Plixo on a project (the bundled sample by default).
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
source "$root/scripts/setup.sh"
project="${1:-$root/examples/Sample/Sample.vbp}"
echo "plixo: cross reference of $project"
"$root/build/xref/plixo-xref" "$project"
echo
