#!/usr/bin/env bash
# Checks that every object the project compiled in a build folder for the
# console's CPU is ARMv4T code: none of the instructions ARMv5 added (blx,
# clz, ldrd, strd, pld), and v4T the architecture the compiler recorded.
#   scripts/armv4t-objects.sh BUILD_FOLDER
set -euo pipefail
build=${1:?usage: $0 BUILD_FOLDER}
mapfile -t objects < <(find "$build" \( -name '*.cpp.o' -o -name '*.c.o' \) -not -path '*/CMakeFiles/CMakeScratch/*' | sort)
((${#objects[@]})) || { echo "no objects in $build" >&2; exit 1; }
found=$(arm-linux-gnueabi-objdump -d --no-show-raw-insn "${objects[@]}" |
  awk -F'\t' '/file format/ {file = $1; sub(/:.*/, "", file)} $2 ~ /^(blx|clz|ldrd|strd|pld)/ {print file ": " $2 " " $3}')
if [ -n "$found" ]; then
  echo "ARMv5 instructions in the project's objects:" >&2
  echo "$found" | head -n 40 >&2
  exit 1
fi
archs=$(arm-linux-gnueabi-readelf -A "${objects[@]}" | awk '/Tag_CPU_arch:/ {print $2}' | sort -u)
if [ "$archs" != v4T ]; then
  echo "objects built for: $archs (expected v4T only)" >&2
  exit 1
fi
echo "${#objects[@]} objects in $build: ARMv4T only"
