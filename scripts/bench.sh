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
# The same crowd grown to 1,000 clients, against one server and then against clusters of two
# and four behind HAProxy (scripts/cluster.sh), in one run so the figures sit side by side.
load=build/release/tests/server/server_load_test
for servers in 0 2 4; do
    if [ "$servers" = 0 ]; then
        echo "[bench] 1,000 clients, 1 position report a second each: one server (SQLite)"
        "$load" --server build/release/server/starfreight-server --work build/release/tests/server \
            --clients 1000 --rate 1 --seconds 10 --warmup 3 --threads 8
    else
        echo "[bench] 1,000 clients, 1 position report a second each: $servers servers (PostgreSQL, Redis, HAProxy)"
        "$load" --server build/release/server/starfreight-server --work build/release/tests/server \
            --clients 1000 --rate 1 --seconds 10 --warmup 3 --threads 8 --cluster "$servers" --cluster-script scripts/cluster.sh
    fi
done
# The two servers again with the clients sent straight to them, past HAProxy: what the front
# costs, apart from what the servers and the bus do.
echo "[bench] 1,000 clients, 1 position report a second each: 2 servers, no front"
"$load" --server build/release/server/starfreight-server --work build/release/tests/server \
    --clients 1000 --rate 1 --seconds 10 --warmup 3 --threads 8 --cluster 2 --cluster-script scripts/cluster.sh --direct 1
