#!/usr/bin/env bash
# formula_times.sh - renders the default picture of every formula, in Julia and in
# Mandelbrot mode, through the command-line batch and prints the time of each and the
# total, slowest last.
#
# The default picture is what a new document shows after choosing the formula: the
# formula's default parameters, the default view and colouring (so the derivative loop
# in Mandelbrot mode), 256 iterations, here at 200 x 150 without anti-aliasing.
#
#   bench/formula_times.sh build/kel            # every formula, both modes
#   bench/formula_times.sh build/kel 24 15      # only these FormulaIDs
#
# The parameter files come from bench/default_params of the same build tree (built when
# missing), so they follow the program's own defaults.
#
# Environment: W, H (default 200 x 150), ITER (default 256), OUT (work folder).
# Times are whole renders as the batch reports them (wall clock, all processors).
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/.." && pwd)
KEL=${1:-$ROOT/build/kel}
shift || true
W=${W:-200}
H=${H:-150}
ITER=${ITER:-256}
OUT=${OUT:-$(mktemp -d)}
DEFAULTS=$(dirname "$KEL")/bench/default_params
if [[ ! -x $DEFAULTS ]]; then
  cmake --build "$(dirname "$KEL")" --target default_params >/dev/null
fi
mkdir -p "$OUT/kep" "$OUT/img"
rm -f "$OUT"/kep/*.kep

# Every formula the program has: default_params refuses an identifier it does not know.
if [[ $# -gt 0 ]]; then
  IDS=("$@")
else
  IDS=($(seq 0 63))
fi

for id in "${IDS[@]}"; do
  for mode in 0 1; do
    name=$(printf 'f%02d-%s' "$id" "$([[ $mode == 1 ]] && echo mandel || echo julia)")
    "$DEFAULTS" "$id" "$mode" "$ITER" "$OUT/kep/$name.kep" 2>/dev/null || break
  done
done

"$KEL" "$OUT/kep/*.kep" "$OUT/img" -w="$W" -h="$H" -a=0 -f=bmp >"$OUT/log.txt" 2>&1
# An option the batch does not take (a side of 20 pixels or less) leaves its default
# size of 640 x 480, which would be timed instead: say so.
if grep -qE 'ignored|skipped:' "$OUT/log.txt"; then grep -E 'ignored|skipped:' "$OUT/log.txt" >&2; fi
awk '/ -> / {name=$1; sub(/\.kep$/, "", name); print $(NF-1), name}' "$OUT/log.txt" | sort -n |
  awk -v w="$W" -v h="$H" -v it="$ITER" '
    { printf "%-16s %6.2f s\n", $2, $1; total += $1; n++; if ($1 > max) max = $1 }
    END { printf "%d pictures at %d x %d, %d iterations: total %.2f s, slowest %.2f s\n", n, w, h, it, total, max }'
