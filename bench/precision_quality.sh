#!/usr/bin/env bash
# precision_quality.sh - the "Auto" pictures against the "Extended always" ones: the bench
# scenes and every bundled example, each rendered both ways, with the share of pixels
# within one level per channel and a difference image to look at (see
# precision_quality.py). Pictures whose views stay on the extended loops come out equal.
#
#   bench/precision_quality.sh [build/kel] [OUT]     # OUT defaults to /tmp/kel-precision
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/.." && pwd)
KEL=${1:-$ROOT/build/kel}
OUT=${2:-${TMPDIR:-/tmp}/kel-precision}
W=${W:-800}
H=${H:-600}
mkdir -p "$OUT/auto" "$OUT/extended" "$OUT/diff"
files=("$HERE"/scenes/*.kep "$ROOT"/examples/*.kep)
for f in "${files[@]}"; do
  "$KEL" "$f" "$OUT/auto" -w="$W" -h="$H" -a=0 -f=png >/dev/null
  "$KEL" "$f" "$OUT/extended" -w="$W" -h="$H" -a=0 -f=png --precision=extended >/dev/null
  name=$(basename "$f" .kep)
  printf '%-16s ' "$name"
  python3 "$HERE/precision_quality.py" "$OUT/auto/$name.png" "$OUT/extended/$name.png" "$OUT/diff/$name.png"
done
echo "difference images: $OUT/diff/" >&2
