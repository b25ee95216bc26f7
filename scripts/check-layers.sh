#!/usr/bin/env bash
# Fails when an include points up the layers, or sideways between two
# libraries of one level:
#   platform < core < renderer, pathfind, net < graphics < input_sound, scene3d < engine < game
# A file may include its own folder's headers and those of lower levels.
# Above platform/, no code names a backend's own headers (platform/desktop/,
# platform/console/): the seam headers in platform/ are all the layers see
# of the machine, and no backend includes another's.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A level=([platform]=0 [core]=1 [renderer]=2 [pathfind]=2 [net]=2 [graphics]=3
                  [input_sound]=4 [scene3d]=4 [engine]=5 [game]=6)
bad=0
for dir in "${!level[@]}"; do
  [ -d "$dir" ] || continue
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    target=$(sed -E 's/^[^"]*"([^"]+)".*/\1/' <<<"${rest#*:}")
    top=${target%%/*}
    [ "$top" = "$target" ] && continue  # a header of the file's own folder
    if [ "$dir" != platform ] && [[ "$target" == platform/*/* ]]; then
      echo "$file:$line: includes the backend's own $target; use the seam headers in platform/"
      bad=1
    fi
    # One backend never builds on another's own headers.
    backend=${file#platform/}
    other=${target#platform/}
    if [[ "$file" == platform/*/* && "$target" == platform/*/* && "${backend%%/*}" != "${other%%/*}" ]]; then
      echo "$file:$line: includes $target of another backend"
      bad=1
    fi
    [ -n "${level[$top]:-}" ] || continue  # not a layer (a system or test header)
    if [ "$top" != "$dir" ] && (( level[$top] >= level[$dir] )); then
      echo "$file:$line: $dir includes $target, which is not below it"
      bad=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$dir" --include='*.h' --include='*.cpp' || true)
done
if ((bad)); then
  echo "== include check failed: includes must point down the layers (see CONVENTIONS.md)"
  exit 1
fi
echo "== include check: every include points down the layers"
