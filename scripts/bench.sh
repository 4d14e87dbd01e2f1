#!/usr/bin/env bash
# Builds and runs every benchmark in bench/ (release build), printing their figures, then the
# dev game server's load test. The benchmarks run on a virtual X server, as the game does on a
# desktop: the views' figures are the UI thread's time with the scene graph's own render thread.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$jobs"
# The loop runs inside the virtual X server's session (a shell of its own).
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" bash -c '
    for b in build/release/bench/bench_*; do
        [ -f "$b" ] && [ -x "$b" ] || continue # not the *_autogen folders
        echo "[bench] $(basename "$b")"
        "$b" "$@"
    done' bench "$@"
echo "[bench] dev game server under lounge load (200 clients, 30 position reports a second each)"
ctest --test-dir build/release -L Load --output-on-failure
