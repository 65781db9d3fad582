#!/usr/bin/env bash
# picture_checksums.sh - renders every example and every bench scene through the batch
# and prints one checksum per picture, so that a change meant to keep pictures exactly
# as they were can be checked: run it before and after, then diff the two outputs.
#
#   bench/picture_checksums.sh build/kel > before.txt
#   ... change, rebuild ...
#   bench/picture_checksums.sh build/kel | diff before.txt -
#
# Options after the program go to every render: --precision=extended checks the extended
# loops alone (at "Auto" the views that allow it are iterated in double).
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/.." && pwd)
KEL=${1:-$ROOT/build/kel}
EXTRA=("${@:2}")
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

render() {  # name pattern options...
  local name=$1 pattern=$2
  shift 2
  mkdir -p "$OUT/$name"
  "$KEL" "$pattern" "$OUT/$name" "$@" "${EXTRA[@]}" >/dev/null
  (cd "$OUT/$name" && md5sum -- * | sed "s|  |  $name/|")
}

render examples-a0 "$ROOT/examples/*.kep" -w=320 -h=240 -a=0 -f=bmp
render examples-a2 "$ROOT/examples/*.kep" -w=160 -h=120 -a=2 -f=bmp
render examples-a6-mask "$ROOT/examples/*.kep" -w=96 -h=72 -a=6 -m -f=png
for dir in "$ROOT"/tests/data/golden/*/; do
  render "golden-$(basename "$dir")" "$dir*.kep" -w=96 -h=72 -a=3 -m -f=psd
done
for scene in std800 deep800; do
  render "bench-$scene" "$HERE/scenes/$scene-*.kep" -w=800 -h=600 -a=0 -f=bmp
done
render bench-std1920 "$HERE/scenes/std1920-*.kep" -w=1920 -h=1440 -a=0 -f=bmp
