#!/usr/bin/env bash
# Instructions the renderer costs on the console's CPU, per pixel of a
# full-screen fill and per triangle of 8, 32 and 128 pixels, in the states
# T, TD and TCD: bench/renderer_count.cpp built for ARMv4T with soft float
# (the renderer at the project's Release level, -O3), run under qemu-arm
# with a TCG plugin that counts the executed instructions between two
# marker functions. Counts are instructions, not cycles; they do not
# change with the machine's load.
#
#   scripts/arm_instructions.sh [--tinygl DIR] [--profile WORK STATE] [WORK...]
#
# WORK: fill, tri8, tri32, tri128 (default all). --tinygl DIR: also count
# TinyGL (its sources and the side-by-side benchmark's TinyGL calls in DIR,
# built at -O2) on the same pixels. --profile WORK STATE: the functions the
# project's counted draws of that work spend their instructions in, most
# first.
#
# Needs the armel sysroot of scripts/arm-check.sh (QOR_ARMEL_CACHE, default
# .cache/armel) and the counting plugin's source (scripts/arm_count.sh).
# Builds into build-arm-count/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. scripts/arm_count.sh
cache=${QOR_ARMEL_CACHE:-$root/.cache/armel}
sysroot=$cache/sysroot
build=build-arm-count
tinygl=""
profile=()
works=()
while (($#)); do
  case $1 in
    --tinygl) tinygl=$(realpath "$2"); shift 2 ;;
    --profile) profile=("$2" "$3"); shift 3 ;;
    fill | tri8 | tri32 | tri128) works+=("$1"); shift ;;
    *) echo "usage: $0 [--tinygl DIR] [--profile WORK STATE] [fill|tri8|tri32|tri128...]" >&2; exit 2 ;;
  esac
done
((${#works[@]})) || works=(fill tri8 tri32 tri128)

for tool in arm-linux-gnueabi-g++ qemu-arm gcc cmake; do
  command -v $tool >/dev/null || { echo "needs $tool (scripts/arm-check.sh installs the ARM tools)" >&2; exit 1; }
done
[ -f "$cache/sysroot.done" ] || { echo "no armel sysroot in $cache: run scripts/arm-check.sh once" >&2; exit 1; }
plugin=$(ArmCountPlugin "$build/count")

# The renderer's libraries exactly as the project builds them for the ARM.
cmake -S . -B "$build" --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE=cmake/armel-toolchain.cmake \
  -DQOR_ARMEL_SYSROOT="$sysroot" -DCMAKE_BUILD_TYPE=Release -DQOR_WERROR=ON -DQOR_BENCH=OFF -DQOR_TESTS=OFF >/dev/null
cmake --build "$build" -j 3 --target qor_renderer >/dev/null
libs=$(find "$build" -name 'libqor_*.a' | sort | tr '\n' ' ')

flags=(-O3 -march=armv4t -mfloat-abi=soft -std=c++17 -I "$root" -I "$root/bench")
program=$build/count/renderer_count
extra=()
if [ -n "$tinygl" ]; then
  # TinyGL as the side-by-side benchmark builds it, for the same CPU.
  mkdir -p "$build/count/tinygl"
  for f in "$tinygl"/tinygl/src/*.c "$tinygl"/tgl_side.c; do
    arm-linux-gnueabi-gcc -O2 -march=armv4t -mfloat-abi=soft -std=c99 -DNDEBUG -w -I "$tinygl/tinygl/include" \
      -I "$tinygl/tinygl/src" -c "$f" -o "$build/count/tinygl/$(basename "${f%.c}").o"
  done
  extra=(-DQOR_COUNT_TINYGL "$build"/count/tinygl/*.o)
fi
# Static, so that the markers' addresses are those of the file.
arm-linux-gnueabi-g++ "${flags[@]}" bench/renderer_count.cpp "${extra[@]}" -Wl,--start-group $libs -Wl,--end-group \
  -static -o "$program"
markers=$(ArmCountMarkers "$program")

# Instructions per unit of one run: "count unit".
count() {
  local units counted
  units=$(qemu-arm -cpu arm926 -plugin "$plugin,$markers" -d plugin -D "$log" "$program" $1)
  counted=$(awk '/^icount/ {print $5}' "$log")
  echo "$units" | awk -v n="$counted" '/^units/ {printf "%.1f %s\n", n / $2, $3}'
}

log=$(mktemp)
prof=$(mktemp)
trap 'rm -f "$log" "$prof" "$prof.blocks"' EXIT
# Instructions per function of a run of the program ($1: its arguments):
# "count function" lines.
functions() {
  qemu-arm -cpu arm926 -plugin "$plugin,prof=$prof" -d plugin -D "$log" "$program" $1 >/dev/null
  awk '{print $1, $2 * $3}' "$prof" | sort >"$prof.blocks"
  cut -d' ' -f1 "$prof.blocks" | sed 's/^/0x/' | arm-linux-gnueabi-addr2line -f -C -e "$program" |
    awk 'NR % 2 == 1' | paste -d' ' - "$prof.blocks" | awk '{n = $NF; $NF = ""; $(NF-1) = ""; print n, $0}'
}

if ((${#profile[@]})); then
  # The counted draws alone: a run without them subtracted.
  { functions "${profile[0]} ${profile[1]}"; QOR_COUNT_DRAWS=0 functions "${profile[0]} ${profile[1]}" |
      awk '{$1 = -$1; print}'; } |
    awk '{n = $1; $1 = ""; sum[$0] += n} END {for (f in sum) if (sum[f] > 0) {total += sum[f]; keep[f] = sum[f]}
         for (f in keep) printf "%12d %5.1f%%  %s\n", keep[f], 100 * keep[f] / total, f}' | sort -rn | head -n 30
  exit 0
fi

printf "%-7s %-4s %14s %14s\n" work state project "${tinygl:+tinygl}"
for work in "${works[@]}"; do
  for state in T TD TCD; do
    read -r project unit < <(count "$work $state")
    peer=""
    [ -z "$tinygl" ] || read -r peer _ < <(count "$work $state tinygl")
    printf "%-7s %-4s %14s %14s  instructions per %s\n" "$work" "$state" "$project" "$peer" "$unit"
  done
done
