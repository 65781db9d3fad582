#!/usr/bin/env bash
# extended_fast.sh - the fast Mandelbrot loop at --precision=extended beside the extended
# limit kernel ("ld" of ../shared/bench/mandel_ref.cpp, built as peers.sh builds it), with
# an earlier kel alternated in the same rounds, so that load on a shared machine falls on
# all three alike. Prints the median wall and user seconds per case, the ratios to the
# kernel and the load seen.
#
#   bench/extended_fast.sh BEFORE/kel AFTER/kel     # RUNS rounds (default 7), ~5 minutes
#
# Both binaries should sit in build trees (they find their data beside them).
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
BEFORE=${1:?usage: extended_fast.sh BEFORE-kel AFTER-kel}
AFTER=${2:?usage: extended_fast.sh BEFORE-kel AFTER-kel}
RUNS=${RUNS:-7}
THREADS=${THREADS:-2}
SRC=${SRC:-$HERE/../../shared/bench/mandel_ref.cpp}
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
g++ -std=c++20 -O3 -march=native -pthread "$SRC" -o "$OUT/mandel_ref"

once() {  # label command...: appends "label wall user load1"
  local label=$1
  shift
  /usr/bin/time -f "%e %U" -o "$OUT/t" "$@" >/dev/null 2>&1
  echo "$label $(cat "$OUT/t") $(cut -d' ' -f1 /proc/loadavg)" >> "$OUT/rows"
}

# id  W  H  kernel arguments
SCENES=("std800 800 600 -0.75 0 2.5 1024"
        "std1920 1920 1440 -0.75 0 2.5 1024"
        "deep800 800 600 -0.743643887037151 0.131825904205330 1e-9 10000")
echo "| scene | before s | after s | kernel s | before / kernel | after / kernel | user: before / kernel | user: after / kernel | load |"
echo "|---|---|---|---|---|---|---|---|---|"
for s in "${SCENES[@]}"; do
  read -r id W H CX CY SPAN IT <<<"$s"
  : > "$OUT/rows"
  mkdir -p "$OUT/img"
  for ((r = 0; r < RUNS; r++)); do
    once before "$BEFORE" "$HERE/scenes/$id-fast.kep" "$OUT/img" -w="$W" -h="$H" -a=0 -f=bmp --precision=extended
    once after "$AFTER" "$HERE/scenes/$id-fast.kep" "$OUT/img" -w="$W" -h="$H" -a=0 -f=bmp --precision=extended
    once kernel "$OUT/mandel_ref" "$W" "$H" "$CX" "$CY" "$SPAN" "$IT" ld "$THREADS"
  done
  python3 - "$OUT/rows" "$id" <<'PY'
import sys, statistics as st
rows = [l.split() for l in open(sys.argv[1]) if l.strip()]
med = lambda k, i: st.median(float(r[i]) for r in rows if r[0] == k)
b, a, k = med("before", 1), med("after", 1), med("kernel", 1)
bu, au, ku = med("before", 2), med("after", 2), med("kernel", 2)
loads = [float(r[3]) for r in rows]
print(f"| {sys.argv[2]} | {b:.3f} | {a:.3f} | {k:.3f} | {b / k:.2f} | {a / k:.2f} | {bu / ku:.2f} | {au / ku:.2f} | "
      f"{min(loads):.1f}-{max(loads):.1f} |")
PY
done
