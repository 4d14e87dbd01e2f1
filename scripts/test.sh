#!/usr/bin/env bash
# Installs what the tests need, builds the game and runs every test: once in a normal build,
# once with AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer. View tests run
# under a virtual display (xvfb-run), so no screen is needed. Last, every outside-input reader is
# fuzzed for a bounded time (libFuzzer, a clang build of its own; FUZZ_SECONDS per target,
# default 60; FUZZ_SECONDS=0 leaves it out).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install-deps.sh

jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8

run_suite() { # <build dir> <label> <labels left out>
    local dir=$1 label=$2 leave_out=$3
    echo "[test] running the $label tests (views under a virtual display)"
    xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" \
        ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 900 -LE "$leave_out"
}

echo "[test] building (build/release)"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$jobs"
# The soak run (label Soak) is meant for the sanitizer build; the load test (Load) reports
# figures rather than checking them and runs from scripts/bench.sh. The player robot
# (Acceptance) plays the release build only: it measures what a player sees in real time.
run_suite build/release normal "Load|Soak"

echo "[test] building with AddressSanitizer and UndefinedBehaviorSanitizer (build/asan)"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSTARFREIGHT_SANITIZE=ON -DSTARFREIGHT_BENCHMARKS=OFF >/dev/null
cmake --build build/asan -j "$jobs"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=0"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$root/tests/ubsan.supp"
run_suite build/asan sanitizer "Load|Acceptance"

fuzz_seconds=${FUZZ_SECONDS:-30}
if [ "$fuzz_seconds" -gt 0 ]; then
    echo "[test] fuzzing every input reader, ${fuzz_seconds}s per target (build/fuzz)"
    FUZZ_BUILD=$root/build/fuzz bash scripts/fuzz.sh "$fuzz_seconds"
fi

echo "[test] all tests passed"
