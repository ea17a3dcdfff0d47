#!/usr/bin/env bash
# Builds the libFuzzer targets of the file readers with clang in a build folder of their
# own and runs each for a bounded time:
#   scripts/fuzz.sh [seconds per target, default 60] [target ...; default all]
# Crashes are left as files in <build>/artifacts; the script then exits non-zero.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds="${1:-60}"
shift $(($# > 0 ? 1 : 0))
targets=("$@")
((${#targets[@]})) || targets=(source_file_fuzz code_module_fuzz project_file_fuzz encoding_fuzz)
build="${PLIXO_FUZZ_BUILD:-$root/build-fuzz}"

source "$root/scripts/packages.sh"
install_missing_packages "plixo fuzz" clang libclang-rt-dev cmake ninja-build libgtest-dev libgmock-dev \
  nlohmann-json3-dev libcli11-dev

echo "plixo fuzz: configuring and building in $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DPLIXO_FUZZ=ON -DPLIXO_GUI=OFF -DPLIXO_BENCH=OFF >/dev/null
cmake --build "$build" --target plixo_fuzz

# Seeds: the sample project's files, each behind the byte that picks code page 1252.
seeds="$build/seeds"
rm -rf "$seeds"
mkdir -p "$seeds"
for f in "$root"/examples/Sample/*; do
  { printf '\0'; cat "$f"; } >"$seeds/$(basename "$f")"
done
# A Type and an Enum whose fields are named like keywords, then a procedure.
printf '\0Attribute VB_Name = "mTypes"\r\nPrivate Type tRec\r\n  sUB As Long\r\n  Function(1 To 9) As Byte\r\nEnd Type\r\nEnum eKind\r\n  property = 1\r\nEnd Enum\r\nSub Main()\r\nEnd Sub\r\n' >"$seeds/types.bas"
printf '\0VBGROUP 5.0\r\nStartupProject=Sample.vbp\r\nProject=..\\Other\\Other.vbp\r\n' >"$seeds/group.vbg"

failed=()
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus" "$build/artifacts"
  echo "plixo fuzz: running $target for ${seconds}s"
  if ! "$build/fuzz/$target" "$corpus" "$seeds" -max_total_time="$seconds" -max_len=16384 \
      -timeout=10 -rss_limit_mb=2048 -dict="$root/fuzz/vb6.dict" -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$target-" 2>"$build/$target.log"; then
    failed+=("$target")
    tail -40 "$build/$target.log"
  else
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$build/$target.log" | sed 's/^/  /'
  fi
done
if ((${#failed[@]})); then
  echo "plixo fuzz: FAILED: ${failed[*]} (inputs in $build/artifacts)"
  exit 1
fi
echo "plixo fuzz: no failures"
