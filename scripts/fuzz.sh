#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for $1 seconds
# (default 60) over its seed corpus in tests/fuzz/corpus/<target>/, with the
# libFuzzer flags of tests/fuzz/<target>.options when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-60}
shopt -s nullglob
targets=(tests/fuzz/fuzz_*.cpp)
((${#targets[@]})) || { echo "== no fuzz targets"; exit 0; }
echo "== fuzz build"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQOR_FUZZ=ON -DQOR_WERROR=ON >/dev/null
cmake --build build-fuzz -j "$(nproc)"
for src in "${targets[@]}"; do
  name=$(basename "$src" .cpp)
  corpus=tests/fuzz/corpus/$name
  work=$(mktemp -d)
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
  options=()
  [ -f "tests/fuzz/$name.options" ] && read -r -a options < "tests/fuzz/$name.options"
  echo "== $name for ${secs}s ${options[*]}"
  LSAN_OPTIONS=suppressions=$PWD/tests/leak_suppressions.txt UBSAN_OPTIONS=halt_on_error=1 \
    build-fuzz/tests/fuzz/"$name" -max_total_time="$secs" -print_final_stats=1 "${options[@]}" "$work" 2>&1 | tail -n 12
  rm -rf "$work"
done
