#!/usr/bin/env bash
# Installs what the tests need, builds the game and runs every test: once in a normal build
# (then its Debian packages are built and checked, see scripts/package-check.sh), once with
# AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer. View tests run
# under a virtual display (xvfb-run), so no screen is needed. Last, every outside-input reader is
# fuzzed for a bounded time (libFuzzer, a clang build of its own; FUZZ_SECONDS per target,
# default 20; FUZZ_SECONDS=0 leaves it out). The sanitizer build and the fuzzers' build run
# beside the tests before them, at the lowest priority.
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

# Builds that wait for their turn start early, at the lowest priority, beside the tests before
# them: those spend much of their time waiting (timers, the virtual display, the player robot's
# real time), and the build takes the cycles they leave. The tests keep the processor whenever
# they want it. Each build's output goes to its log, shown when it fails.
background_build() { # <log> <command...>
    local log=$1
    shift
    # A session of its own, so that the whole build goes if this script stops early.
    setsid nice -n 19 "$@" >"$log" 2>&1 &
    background_pid=$!
}
background_pid=""
trap '[ -n "$background_pid" ] && kill -- -"$background_pid" 2>/dev/null; true' EXIT
finish_build() { # <log> <what>
    if ! wait "$background_pid"; then
        tail -n 80 "$1"
        echo "[test] building $2 failed (whole output in $1)" >&2
        exit 1
    fi
    background_pid=""
    echo "[test] $2 built (output in $1)"
}

echo "[test] building (build/release)"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$jobs"

echo "[test] building with AddressSanitizer and UndefinedBehaviorSanitizer (build/asan), beside the normal tests"
mkdir -p build
background_build build/asan-build.log bash -c "cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DSTARFREIGHT_SANITIZE=ON -DSTARFREIGHT_BENCHMARKS=OFF && cmake --build build/asan -j $jobs"
# The soak run (label Soak) is meant for the sanitizer build; the load test (Load) reports
# figures rather than checking them and runs from scripts/bench.sh. The player robot
# (Acceptance) plays the release build only: it measures what a player sees in real time. The
# installed game's test (Package) runs from scripts/package-check.sh, once the packages are in.
# The cluster (Cluster: PostgreSQL, Redis, HAProxy and two servers) runs in the release build;
# the sanitizer build checks the bus between servers in its own test.
run_suite build/release normal "Load|Soak|Package"
# The Debian packages: built, validated and, in CI, installed, played and removed again.
bash scripts/package-check.sh build/release
finish_build build/asan-build.log "the sanitizer build"

fuzz_seconds=${FUZZ_SECONDS:-20}
if [ "$fuzz_seconds" -gt 0 ]; then
    echo "[test] building the fuzzers (build/fuzz, clang), beside the sanitizer tests"
    background_build build/fuzz-build.log env FUZZ_BUILD="$root/build/fuzz" FUZZ_BUILD_ONLY=1 bash scripts/fuzz.sh
fi
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=0"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$root/tests/ubsan.supp"
run_suite build/asan sanitizer "Load|Acceptance|Package|Cluster"

if [ "$fuzz_seconds" -gt 0 ]; then
    finish_build build/fuzz-build.log "the fuzzers"
    echo "[test] fuzzing every input reader, ${fuzz_seconds}s per target (build/fuzz)"
    FUZZ_BUILD=$root/build/fuzz bash scripts/fuzz.sh "$fuzz_seconds"
fi

echo "[test] all tests passed"
