#!/usr/bin/env bash
# Installs what is missing, builds Kel and runs every test, then the race check: the
# render session's churn test in a ThreadSanitizer build of the layers it needs; then the
# memory check: the final render beside running workers and the fuzz replays in an
# AddressSanitizer build of the layers they need.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j "$(nproc)"

if [ ! -f build-tsan/build.ninja ]; then
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEL_SANITIZE=thread \
        -DKEL_BUILD_UI=OFF -DKEL_BUILD_BENCH=OFF
fi
cmake --build build-tsan --target session_concurrency_test
# Without address-space randomisation ThreadSanitizer finds the memory layout it expects
# on every kernel.
KEL_WORKER_PRIORITY=normal TSAN_OPTIONS="halt_on_error=1 exitcode=66" \
  setarch "$(uname -m)" -R build-tsan/tests/render/session_concurrency_test

if [ ! -f build-asan/build.ninja ]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEL_SANITIZE=address \
        -DKEL_BUILD_UI=OFF -DKEL_BUILD_BENCH=OFF
fi
cmake --build build-asan --target session_concurrency_test kel_fuzz_replays
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1" UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
KEL_WORKER_PRIORITY=normal build-asan/tests/render/session_concurrency_test \
  --gtest_filter='SessionFinalBesideWorkers.*'
ctest --test-dir build-asan -R '^fuzz_.*_replay$' --output-on-failure -j "$(nproc)"
