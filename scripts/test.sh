#!/usr/bin/env bash
# Installs what is missing, builds Kel and runs every test, then the race check: the
# render session's churn test in a ThreadSanitizer build of the layers it needs.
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
