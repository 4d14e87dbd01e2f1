#!/usr/bin/env bash
# Builds the libFuzzer targets in fuzz/ with clang (build-fuzz) and runs each one for a bounded
# time on a copy of its corpus (seeds, inputs found by earlier long runs, and the inputs that
# once crashed it), printing exec/s and coverage. Exits non-zero when a target crashes; the
# crashing inputs are kept in fuzz/regressions/<target>/ (commit them with the fix: every test
# build replays them).
#   scripts/fuzz.sh [seconds per target, default 60] [target...]
#   FUZZ_BUILD_ONLY=1 scripts/fuzz.sh     builds them and stops
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-60}
shift || true
build=${FUZZ_BUILD:-$root/build-fuzz}
jobs=$(nproc)
[ "$jobs" -gt 4 ] && jobs=4

echo "[fuzz] building ($build, clang)"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTARFREIGHT_FUZZ=ON \
    -DSTARFREIGHT_SANITIZE=OFF -DSTARFREIGHT_TESTS=OFF -DSTARFREIGHT_BENCHMARKS=OFF >/dev/null || exit 1
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=(fuzz_handle_message fuzz_player_json fuzz_job_list fuzz_json_path fuzz_settings fuzz_extract_assets
             fuzz_server_message fuzz_proxy_header)
fi
cmake --build "$build" -j "$jobs" --target "${targets[@]}" || exit 1
# FUZZ_BUILD_ONLY=1: build the targets and stop (the test command builds them ahead of time).
[ "${FUZZ_BUILD_ONLY:-0}" = "1" ] && exit 0

export ASAN_OPTIONS="detect_leaks=0:abort_on_error=0:detect_stack_use_after_return=0:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$root/tests/ubsan.supp"
export QT_QPA_PLATFORM=offscreen QT_QUICK_CONTROLS_STYLE=Basic
# The targets' working folders (settings file, unpacked archives, the server's database) go to
# memory when it can be written: the settings file and the database sync every write.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm

# One target: a copy of its corpus plus every input that once crashed it, a bounded run, a
# summary line in $run/summary.txt; crashing inputs are copied to fuzz/regressions/<target>/.
run_target() {
    local t=$1 bin run dict=() rc last cov ft execs runs line
    bin=$(find "$build" -name "$t" -type f -perm -u+x | head -1)
    run=$build/fuzz-run/$t
    rm -rf "$run"
    mkdir -p "$run/corpus" "$run/artifacts" "$run/work"
    if [ -z "$bin" ]; then
        echo "$t: not built" >"$run/summary.txt"
        return 1
    fi
    [ -d "fuzz/corpus/$t" ] && cp -r "fuzz/corpus/$t/." "$run/corpus/"
    [ -d "fuzz/grown/$t" ] && cp -r "fuzz/grown/$t/." "$run/corpus/"
    [ -d "fuzz/regressions/$t" ] && cp -r "fuzz/regressions/$t/." "$run/corpus/"
    # The whole real archive is too big to keep in the corpus; the build has it.
    [ "$t" = fuzz_extract_assets ] && [ -f "$build/assets/ASSETS_RESOURCE.zip" ] &&
        cp "$build/assets/ASSETS_RESOURCE.zip" "$run/corpus/real_archive"
    [ -f "fuzz/dict/$t.dict" ] && dict=(-dict="$root/fuzz/dict/$t.dict")
    (cd "$run/work" && "$bin" "$run/corpus" "${dict[@]}" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
        -print_final_stats=1 -artifact_prefix="$run/artifacts/" >"$run/log.txt" 2>&1)
    rc=$?
    last=$(grep -E '^#[0-9]+' "$run/log.txt" | tail -1)
    cov=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$last")
    ft=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$last")
    execs=$(sed -nE 's/^stat::average_exec_per_sec: *([0-9]+)/\1/p' "$run/log.txt" | tail -1)
    runs=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+)/\1/p' "$run/log.txt" | tail -1)
    line=$(printf '%-22s exec/s %-7s runs %-9s cov %-6s ft %-6s corpus %-5s' "$t" "${execs:-?}" "${runs:-?}" \
        "${cov:-?}" "${ft:-?}" "$(ls "$run/corpus" | wc -l)")
    if [ $rc -ne 0 ] || ls "$run/artifacts/"* >/dev/null 2>&1; then
        mkdir -p "fuzz/regressions/$t"
        cp "$run/artifacts/"* "fuzz/regressions/$t/" 2>/dev/null
        line="$line CRASH (rc $rc), inputs in fuzz/regressions/$t/, log $run/log.txt"
        grep -m3 -E 'ERROR: |runtime error|SUMMARY' "$run/log.txt" | sed 's/^/    /' >&2
        echo "$line" >"$run/summary.txt"
        return 1
    fi
    echo "$line" >"$run/summary.txt"
}

# Up to FUZZ_PARALLEL targets at once (default: the number of cores, at most 4).
parallel=${FUZZ_PARALLEL:-$jobs}
echo "[fuzz] ${#targets[@]} targets, ${seconds}s each, $parallel at a time"
for t in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
    echo "[fuzz] $t"
    run_target "$t" &
done
wait

failed=0
echo "[fuzz] summary"
for t in "${targets[@]}"; do
    line=$(cat "$build/fuzz-run/$t/summary.txt" 2>/dev/null || echo "$t: no result")
    echo "  $line"
    [[ "$line" == *CRASH* || "$line" == *"not built"* || "$line" == *"no result"* ]] && failed=1
done
exit $failed
