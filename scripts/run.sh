#!/usr/bin/env bash
# Installs what the game needs, builds it, starts the dev game server and then the game.
# The server stops when the game window is closed.
#
#   scripts/run.sh             server + game (game files in run/player1)
#   scripts/run.sh --second    a second game window against the running server (run/player2)
#
# The game needs a display. Without one it stops with a message, unless STARFREIGHT_XVFB=1 is
# set, in which case it runs on a virtual display (useful for screenshots, not for playing).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

player=player1
start_server=1
if [ "${1:-}" = "--second" ]; then
    player=player2
    start_server=0
fi

bash scripts/install-deps.sh

jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
echo "[run] building (build/release)"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$jobs" --target starfreight starfreight-server

launcher=()
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    if [ "${STARFREIGHT_XVFB:-0}" = "1" ]; then
        echo "[run] no display found: running on a virtual display (xvfb-run); the window cannot be seen"
        launcher=(xvfb-run -a -s "-screen 0 1024x768x24")
    else
        echo "[run] no display found (DISPLAY is not set). Start the game from a desktop session," >&2
        echo "[run] or set STARFREIGHT_XVFB=1 to run it on a virtual display." >&2
        exit 1
    fi
fi

server_pid=""
stop_server() {
    if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
        echo "[run] stopping the dev game server"
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
}
trap stop_server EXIT INT TERM

if [ "$start_server" = "1" ]; then
    mkdir -p run/server
    echo "[run] starting the dev game server (game on 127.0.0.1:2022, login page on http://127.0.0.1:8022, data in run/server)"
    "$root/build/release/server/starfreight-server" --data "$root/run/server" --dev-wallets &
    server_pid=$!
    for _ in $(seq 1 50); do
        if (exec 3<>/dev/tcp/127.0.0.1/2022) 2>/dev/null; then break; fi
        if ! kill -0 "$server_pid" 2>/dev/null; then
            echo "[run] the dev game server did not start (is another one running? then use --second)" >&2
            exit 1
        fi
        sleep 0.1
    done
fi

mkdir -p "run/$player"
echo "[run] starting the game with its files in run/$player (its settings.ini and Assets live there)"
"${launcher[@]}" "$root/build/release/starfreight" --data "$root/run/$player"
