#!/usr/bin/env bash
# Instructions one redraw and presentation of the game's map screen costs,
# counted by callgrind (stable on a busy machine, unlike times) over the
# fixed number of redraws of build/bench/bench_map. Arguments: the build
# folder (default build), and a file to keep the callgrind profile in, for
# callgrind_annotate --inclusive=yes to show where they go.
#
# The count includes the desktop stand-in's emulation of the console's
# blitter and registers (the Device* calls and all below them): on the
# console the blitter copies the text and pictures in hardware and a
# register access is one load or store. The second line gives the count
# without that emulation, one instruction left for each access.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
command -v valgrind >/dev/null || { echo "needs valgrind (scripts/install-deps.sh)" >&2; exit 1; }
[ -x "$build/bench/bench_map" ] || { echo "no $build/bench/bench_map: build first" >&2; exit 1; }
if [ -n "${2:-}" ]; then
  profile=$2
else
  profile=$(mktemp)
  trap 'rm -f "$profile"' EXIT
fi
redraws=$(SDL_AUDIODRIVER=dummy QOR_HEADLESS=1 valgrind --tool=callgrind --callgrind-out-file="$profile" \
            --collect-atstart=no --toggle-collect='*RedrawMapOnce*' \
            "$build/bench/bench_map" --benchmark_format=csv 2>/dev/null |
          awk -F, '/^"?BM_MapRedraw/ {print $2}')
total=$(callgrind_annotate "$profile" | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}')
echo "map redraw + present: $((total / redraws)) instructions ($total over $redraws redraws)"
inclusive=$(callgrind_annotate --inclusive=yes --threshold=100 "$profile")
emulated=$(echo "$inclusive" | awk '/\?\?\?:Device(Read|Write)(16|32)\(/ {gsub(",", "", $1); n += $1} END {print n + 0}')
# Calls into the emulation, from the caller lines ("< caller (Nx)") that
# stand above each function's own line ("*  function").
accesses=$(callgrind_annotate --tree=caller --threshold=100 "$profile" |
  awk '/ < / {match($0, /\(([0-9,]+)x\)/); c = substr($0, RSTART + 1, RLENGTH - 3); gsub(",", "", c); calls += c; next}
       /\*  \?\?\?:Device(Read|Write)(16|32)\(/ {n += calls}
       {calls = 0}
       END {print n + 0}')
echo "without the emulated blitter and registers: $(((total - emulated + accesses) / redraws)) ($(((emulated - accesses) / redraws)) emulated, $((accesses / redraws)) register accesses)"
