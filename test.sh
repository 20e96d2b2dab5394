#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test:
#   1. the whole suite under AddressSanitizer + UndefinedBehaviorSanitizer
#      (build-asan/), the end-to-end road included;
#   2. the plain, threaded part of the suite under ThreadSanitizer
#      (build-tsan/; Qt itself is not built for it, so its widgets stay out);
#   3. a short fuzz run of every reader and of the INI store (build-fuzz/);
#   4. the whole suite in the ordinary build (build/), whose summary ends
#      the output.
# MOCHUAN_QUICK_TESTS=1 runs step 4 alone.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/setup.sh

run_suite() {
    local dir=$1
    (cd "$dir" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)")
}

if [[ ${MOCHUAN_QUICK_TESTS:-0} != 1 ]]; then
    echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
    BUILD_DIR=build-asan bash scripts/build.sh -DMOCHUAN_SANITIZE=address -DMOCHUAN_BUILD_BENCH=OFF
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0 \
    LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        run_suite build-asan

    echo "== ThreadSanitizer"
    BUILD_DIR=build-tsan bash scripts/build.sh -DMOCHUAN_SANITIZE=thread -DMOCHUAN_BUILD_GUI=OFF -DMOCHUAN_BUILD_BENCH=OFF
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 run_suite build-tsan

    echo "== Fuzzing, a short run of every target"
    bash scripts/fuzz.sh 2000
fi

echo "== Ordinary build"
bash scripts/build.sh
run_suite build
