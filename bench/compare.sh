#!/usr/bin/env bash
# compare.sh - Kel's command-line batch on the standard scenes, beside the peer renderers
# and the limit kernel of ../shared/bench/peers.sh, all measured in the same run.
#
# Scenes (classic formula, Mandelbrot mode, no anti-aliasing, 2 threads) from bench/scenes/:
#   <scene>-fast.kep   BndThickness 0, so the render takes the fast loop (no derivative)
#   <scene>-deriv.kep  the default colouring, so the render takes the derivative loop
#
#   bench/compare.sh                 # builds kel in build-bench when needed; ~10 minutes
#   SKIP_PEERS=1 bench/compare.sh    # Kel and the limit kernel only
#
# Needs: apt-get install fractalnow xaos hyperfine g++ python3 (peers), cmake, ninja.
# Environment: RUNS (default 5), THREADS (default 2), OUT, BUILD, KEL, PEERS.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/.." && pwd)
RUNS=${RUNS:-5}
THREADS=${THREADS:-2}
OUT=${OUT:-${TMPDIR:-/tmp}/kel-compare}
BUILD=${BUILD:-$ROOT/build-bench}
KEL=${KEL:-$BUILD/kel}
PEERS=${PEERS:-$ROOT/../shared/bench/peers.sh}
mkdir -p "$OUT/json" "$OUT/img"

command -v hyperfine >/dev/null || { echo "missing 'hyperfine' (apt-get install hyperfine)" >&2; exit 1; }
if [[ ! -x $KEL ]]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKEL_BUILD_UI=OFF -DKEL_BUILD_TESTS=OFF \
    -DKEL_BUILD_BENCH=OFF >/dev/null
  ninja -C "$BUILD" -j"$THREADS" kel
fi
[[ $(nproc) == "$THREADS" ]] || echo "note: kel renders on all $(nproc) processors (THREADS=$THREADS)" >&2

# The peers and the limit kernel (their own table goes to $OUT/peers/table.md).
OUT="$OUT/peers" RUNS="$RUNS" THREADS="$THREADS" "$PEERS" >&2

# id  W  H
SCENES=("std800 800 600" "std1920 1920 1440" "deep800 800 600")
for s in "${SCENES[@]}"; do
  read -r id W H <<<"$s"
  for loop in fast deriv; do
    echo ">>> kel-$loop-$id" >&2
    hyperfine -N --style basic --warmup 1 --runs "$RUNS" --export-json "$OUT/json/kel-$loop-$id.json" \
      "$KEL $HERE/scenes/$id-$loop.kep $OUT/img -w=$W -h=$H -a=0 -f=bmp" >/dev/null
  done
done

python3 - "$OUT" <<'PY' | tee "$OUT/table.md"
import json, os, sys
out = sys.argv[1]
def median(path):
    try:
        return json.load(open(path))["results"][0]["median"]
    except (OSError, KeyError, IndexError, ValueError):
        return None
def fmt(x, digits=3):
    return "—" if x is None else f"{x:.{digits}f}"
def ratio(a, b):
    return "—" if a is None or b is None else f"{a / b:.2f}"
peers = f"{out}/peers/json"
print("| scene | Kel loop | Kel s | limit long double s | FractalNow long double -i 1 s | FractalNow long double default s "
      "| Kel / limit | Kel / FractalNow -i 1 | Kel / FractalNow default |")
print("|---|---|---|---|---|---|---|---|---|")
for scene in ("std800", "std1920", "deep800"):
    limit = median(f"{peers}/ref-ld-{scene}.json")
    fn1 = median(f"{peers}/fractalnow-ldouble-i1-{scene}.json")
    fnd = median(f"{peers}/fractalnow-ldouble-dflt-{scene}.json")
    for loop in ("fast", "deriv"):
        kel = median(f"{out}/json/kel-{loop}-{scene}.json")
        print(f"| {scene} | {loop} | {fmt(kel)} | {fmt(limit)} | {fmt(fn1)} | {fmt(fnd)} "
              f"| {ratio(kel, limit)} | {ratio(kel, fn1)} | {ratio(kel, fnd)} |")
PY
echo "peer table: $OUT/peers/table.md   raw hyperfine JSON: $OUT/json/" >&2
