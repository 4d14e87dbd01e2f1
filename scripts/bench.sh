#!/usr/bin/env bash
# Builds and runs every benchmark in bench/ (release build), printing their figures.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$jobs"
for b in build/release/bench/bench_*; do
    [ -f "$b" ] && [ -x "$b" ] || continue # not the *_autogen folders
    echo "[bench] $(basename "$b")"
    QT_QPA_PLATFORM=offscreen "$b" "$@"
done
echo "[bench] dev game server under lounge load (200 clients, 30 position reports a second each)"
ctest --test-dir build/release -L Load --output-on-failure
