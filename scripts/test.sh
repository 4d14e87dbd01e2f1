#!/usr/bin/env bash
# Installs what the tests need, builds the game and runs every test: once in a normal build,
# once with AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer. View tests run
# under a virtual display (xvfb-run), so no screen is needed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install-deps.sh

jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8

run_suite() { # <build dir> <label>
    local dir=$1 label=$2
    echo "[test] running the $label tests (views under a virtual display)"
    xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" \
        ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600 -LE Load
}

echo "[test] building (build/release)"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$jobs"
run_suite build/release normal

echo "[test] building with AddressSanitizer and UndefinedBehaviorSanitizer (build/asan)"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSTARFREIGHT_SANITIZE=ON -DSTARFREIGHT_BENCHMARKS=OFF >/dev/null
cmake --build build/asan -j "$jobs"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=0"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$root/tests/ubsan.supp"
run_suite build/asan sanitizer

echo "[test] all tests passed"
