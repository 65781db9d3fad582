#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and UBSan in build-fuzz,
# then runs each for SECONDS (default 60) and prints its executions, coverage and findings.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# Each run starts from tests/data/fuzz/<target>/ and keeps what it learns in
# build-fuzz/corpus/<target>/. A finding (crash, failed check, leak, timeout, or an
# allocation above 64 MB) is saved as build-fuzz/findings/<target>-<kind>-<hash>; run the
# target on that file to reproduce it. Inputs go up to 1 MB; each may take at most
# FUZZ_TIMEOUT seconds (default 1) and the process at most 2 GB.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=1

if [ ! -f build-fuzz/build.ninja ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKEL_FUZZ=ON -DKEL_BUILD_TESTS=OFF -DKEL_BUILD_UI=OFF -DKEL_BUILD_BENCH=OFF >/dev/null
fi
cmake --build build-fuzz --target kel_fuzz

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for program in build-fuzz/tests/fuzz/fuzz_*; do
    [ -x "$program" ] && targets+=("${program##*/fuzz_}")
  done
fi

mkdir -p build-fuzz/findings build-fuzz/logs
status=0
printf '%-16s %12s %8s %8s %s\n' target executions cov ft findings
for t in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$t
  mkdir -p "$corpus"
  log=build-fuzz/logs/$t.log
  before=$(ls build-fuzz/findings | grep -c "^$t-" || true)
  # A finding ends the run early with a non-zero status; the table still reports it.
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
  build-fuzz/tests/fuzz/fuzz_"$t" "$corpus" "tests/data/fuzz/$t" \
    -max_total_time="$seconds" -max_len=1048576 -timeout="${FUZZ_TIMEOUT:-1}" \
    -rss_limit_mb=2048 -malloc_limit_mb=64 -print_final_stats=1 \
    -artifact_prefix="build-fuzz/findings/$t-" >"$log" 2>&1 || true
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  after=$(ls build-fuzz/findings | grep -c "^$t-" || true)
  found=$((after - before))
  note=$found
  if [ "$found" -gt 0 ]; then
    note="$found (see $log)"
    status=1
    # The timeout is wall-clock time: on a busy machine say how long the input takes alone.
    for f in build-fuzz/findings/"$t"-timeout-*; do
      [ -f "$f" ] || continue
      alone=$(build-fuzz/tests/fuzz/fuzz_"$t" "$f" 2>&1 | sed -n 's/^Executed .* in \([0-9]*\) ms$/\1/p')
      note="$note; ${f##*/} takes ${alone:-?} ms alone"
    done
  fi
  printf '%-16s %12s %8s %8s %s\n' "$t" "${runs:-?}" "${cov:-?}" "${ft:-?}" "$note"
done
exit $status
