#!/usr/bin/env bash
# compare.sh - Kel's command-line batch on the standard scenes, beside the peer renderers
# (XaoS, FractalNow) and the limit kernels of ../shared/bench/peers.sh (extended precision
# and double SIMD), all measured in the same run, with the ratios that matter.
#
# Scenes (classic formula, Mandelbrot mode, no anti-aliasing, 2 threads) from bench/scenes/:
#   <scene>-fast.kep   BndThickness 0, so the render takes the fast loop (no derivative)
#   <scene>-deriv.kep  the default colouring, so the render takes the derivative loop
# Each is rendered at "Auto" precision (the default: double where the view allows it) and,
# unless EXTENDED=0, with --precision=extended as well.
#
#   bench/compare.sh                 # builds kel in build-bench when needed; ~15 minutes
#   SKIP_PEERS=1 bench/compare.sh    # Kel and the limit kernels only
#
# Needs: apt-get install fractalnow xaos hyperfine g++ python3 (peers), cmake, ninja.
# Environment: RUNS (default 5), THREADS (default 2), EXTENDED (default 1), OUT, BUILD,
# KEL, PEERS.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/.." && pwd)
RUNS=${RUNS:-5}
THREADS=${THREADS:-2}
OUT=${OUT:-${TMPDIR:-/tmp}/kel-compare}
BUILD=${BUILD:-$ROOT/build-bench}
KEL=${KEL:-$BUILD/kel}
PEERS=${PEERS:-$ROOT/../shared/bench/peers.sh}
EXTENDED=${EXTENDED:-1}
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
    if [[ $EXTENDED == 1 ]]; then
      echo ">>> kel-$loop-ext-$id" >&2
      mkdir -p "$OUT/img-ext"
      hyperfine -N --style basic --warmup 1 --runs "$RUNS" --export-json "$OUT/json/kel-$loop-ext-$id.json" \
        "$KEL $HERE/scenes/$id-$loop.kep $OUT/img-ext -w=$W -h=$H -a=0 -f=bmp --precision=extended" >/dev/null
    fi
  done
done

python3 - "$OUT" <<'PY' | tee "$OUT/table.md"
import json, sys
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
rows = []
for scene in ("std800", "std1920", "deep800"):
    r = {"scene": scene}
    for loop in ("fast", "deriv"):
        r[loop] = median(f"{out}/json/kel-{loop}-{scene}.json")
        r[loop + "-ext"] = median(f"{out}/json/kel-{loop}-ext-{scene}.json")
    r["ld"] = median(f"{peers}/ref-ld-{scene}.json")
    # The widest double SIMD kernel the machine ran (4 vectors in flight).
    r["simd"] = median(f"{peers}/ref-v8x4-{scene}.json") or median(f"{peers}/ref-v4x4-{scene}.json")
    r["xaos"] = median(f"{peers}/xaos-{scene}.json")
    r["fn"] = median(f"{peers}/fractalnow-ldouble-dflt-{scene}.json")
    rows.append(r)

print("Seconds (median, whole process). Kel at \"Auto\" precision unless marked extended.")
print()
print("| scene | Kel fast loop | Kel default colouring | Kel fast, extended | Kel default, extended "
      "| double SIMD kernel | extended kernel | XaoS | FractalNow (long double, default) |")
print("|---|---|---|---|---|---|---|---|---|")
for r in rows:
    print(f"| {r['scene']} | {fmt(r['fast'])} | {fmt(r['deriv'])} | {fmt(r['fast-ext'])} | {fmt(r['deriv-ext'])} "
          f"| {fmt(r['simd'])} | {fmt(r['ld'])} | {fmt(r['xaos'])} | {fmt(r['fn'])} |")
print()
print("Ratios (targets: default / XaoS <= 0.8 on std800 and std1920, <= 0.1 on deep800; fast / double SIMD <= 2).")
print()
print("| scene | default / XaoS | fast / double SIMD | default / fast | default / FractalNow "
      "| fast ext / extended kernel | default ext / extended kernel | Auto speed-up fast | Auto speed-up default |")
print("|---|---|---|---|---|---|---|---|---|")
for r in rows:
    print(f"| {r['scene']} | {ratio(r['deriv'], r['xaos'])} | {ratio(r['fast'], r['simd'])} | {ratio(r['deriv'], r['fast'])} "
          f"| {ratio(r['deriv'], r['fn'])} | {ratio(r['fast-ext'], r['ld'])} | {ratio(r['deriv-ext'], r['ld'])} "
          f"| {ratio(r['fast-ext'], r['fast'])} | {ratio(r['deriv-ext'], r['deriv'])} |")
PY
echo "peer table: $OUT/peers/table.md   raw hyperfine JSON: $OUT/json/" >&2
