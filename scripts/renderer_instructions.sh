#!/usr/bin/env bash
# Instructions the software renderer costs per pixel or per triangle, counted
# by callgrind (stable on a busy machine, unlike times) inside MeasuredDraw of
# build/bench/bench_renderer, over each benchmark's fixed number of
# iterations. Arguments: the build folder (default build) and a benchmark
# filter (default: the full-screen fills, the 32-pixel triangles and the two
# scenes, each with the 64x64 texture, and the side-by-side workloads
# through the front end: four-layer fills and 8-, 32- and 128-pixel
# triangles).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
filter=${2:-'^BM_(FillFullScreen|FillFullScreenTurned|FillFullScreenPerspective|SceneSprites|SceneMesh)/[0-2]/64/|^BM_SmallTriangles/[0-2]/64/32/|^BM_FrontEnd'}
bench=$build/bench/bench_renderer
command -v valgrind >/dev/null || { echo "needs valgrind (scripts/install-deps.sh)" >&2; exit 1; }
[ -x "$bench" ] || { echo "no $bench: build first" >&2; exit 1; }
profile=$(mktemp)
trap 'rm -f "$profile"' EXIT
for name in $("$bench" --benchmark_list_tests --benchmark_filter="$filter"); do
  # One line: iterations, units per iteration, what a unit is, label.
  read -r iterations units unit label < <(
    valgrind --tool=callgrind --callgrind-out-file="$profile" --collect-atstart=no \
      --toggle-collect='*MeasuredDraw*' "$bench" --benchmark_filter="^${name}\$" --benchmark_format=csv 2>/dev/null |
      tr -d '"' | awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; next }
                           { unit = ("cycles/pixel" in col) ? "pixel" : "triangle"
                             print $col["iterations"], $col["units"], unit, $col["label"] }')
  total=$(callgrind_annotate "$profile" | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}')
  awk -v n="$name" -v t="$total" -v it="$iterations" -v u="$units" -v unit="$unit" -v l="$label" \
    'BEGIN { printf "%-52s %-22s %10.1f instructions per %s\n", n, l, t / (it * u), unit }'
done
