#!/usr/bin/env bash
# A cluster of dev game servers on this machine, on loopback, for tests and for trying it out:
# PostgreSQL (the shared data), Redis (the bus between the servers), N servers, and HAProxy in
# front of them on the game port and the login page's port. Everything runs as the current
# user (PostgreSQL, which refuses root, as the system's postgres user when run as root) in one
# temporary folder, and `down` stops all of it and removes the folder.
#
#   scripts/cluster.sh up [N]    N servers (default 2); returns once the game port and the
#                                 login page answer through HAProxy
#   scripts/cluster.sh down
#   scripts/cluster.sh status
#
# STARFREIGHT_CLUSTER_DIR (default /tmp/starfreight-cluster) is the folder; STARFREIGHT_GAME_PORT
# and STARFREIGHT_PAGE_PORT (default 2022 and 8022) the front ports. The servers take the
# login page's dev wallets (--dev-wallets), as scripts/run.sh does; STARFREIGHT_SERVER names
# another server executable (default: build/release, built when missing), and
# STARFREIGHT_SERVER_OPTIONS adds options to every server.
#
# HAProxy passes TCP through, behind a PROXY protocol header that names each game's and
# browser's own address (send-proxy-v2 in server/cluster/haproxy.cfg), so the servers' limits
# per network address and the sign-in routing see the players' addresses, not HAProxy's. It
# reaches the servers from an address of its own, 127.0.0.2, the one they trust for the header
# (--trusted-proxy): programs on this machine may still reach a server directly from 127.0.0.1,
# without a header, as the cluster test does.
set -Eeuo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
dir=${STARFREIGHT_CLUSTER_DIR:-/tmp/starfreight-cluster}
game_port=${STARFREIGHT_GAME_PORT:-2022}
page_port=${STARFREIGHT_PAGE_PORT:-8022}

say() { echo "[cluster] $*"; }

free_port() { # a port nothing listens on, from Python's own choice
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

pg_bin() {
    local bin
    bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
    [ -n "$bin" ] || { echo "PostgreSQL is not installed (scripts/install-deps.sh)" >&2; exit 1; }
    echo "$bin"
}

# Runs a PostgreSQL program as the cluster's database user.
as_db_user() {
    if [ "$(id -u)" = "0" ]; then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

answers() { # <game port> <page port>: a WebSocket handshake and a page answer through the front
    local ws page
    ws=$(curl -s -o /dev/null -m 2 -w '%{http_code}' -H 'Connection: Upgrade' -H 'Upgrade: websocket' \
        -H 'Sec-WebSocket-Version: 13' -H 'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==' "http://127.0.0.1:$1/" || true)
    page=$(curl -s -o /dev/null -m 2 -w '%{http_code}' "http://127.0.0.1:$2/" || true)
    [ "$ws" = "101" ] && [ -n "$page" ] && [ "$page" != "000" ]
}

down() {
    [ -d "$dir" ] || { say "no cluster in $dir"; return 0; }
    say "stopping the cluster in $dir"
    for pidfile in "$dir"/server*.pid "$dir/haproxy.pid"; do
        [ -f "$pidfile" ] && kill "$(cat "$pidfile")" 2>/dev/null || true
    done
    if [ -f "$dir/redis.pid" ]; then kill "$(cat "$dir/redis.pid")" 2>/dev/null || true; fi
    if [ -f "$dir/pg.path" ]; then
        local pg_root
        pg_root=$(cat "$dir/pg.path")
        if [ -d "$pg_root/data" ]; then as_db_user "$(pg_bin)/pg_ctl" -D "$pg_root/data" -m fast -w stop >/dev/null 2>&1 || true; fi
        case $pg_root in /tmp/starfreight-cluster-pg.*|"$dir"/postgres) rm -rf "$pg_root" ;; esac
    fi
    sleep 0.2
    rm -rf "$dir"
}

status() {
    [ -f "$dir/cluster.env" ] || { say "no cluster in $dir"; exit 1; }
    cat "$dir/cluster.env"
    for pidfile in "$dir"/*.pid; do
        if kill -0 "$(cat "$pidfile")" 2>/dev/null; then echo "up   $(basename "$pidfile" .pid)"; else echo "DOWN $(basename "$pidfile" .pid)"; fi
    done
}

up() {
    local n=${1:-2}
    [[ "$n" =~ ^[1-9][0-9]?$ ]] || { echo "cluster.sh up N: N is a number of servers from 1 to 99" >&2; exit 2; }
    [ ! -e "$dir" ] || { echo "a cluster runs in $dir already (scripts/cluster.sh down)" >&2; exit 1; }
    bash scripts/install-deps.sh
    local server=${STARFREIGHT_SERVER:-$root/build/release/server/starfreight-server}
    if [ ! -x "$server" ]; then
        say "building the server (build/release)"
        cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
        cmake --build build/release --target starfreight-server
    fi
    # The folder: the database user (when it is another) may enter it, nobody else may list it.
    mkdir -p "$dir"
    chmod 0711 "$dir"
    trap 'echo "[cluster] start failed; stopping what started" >&2; down' ERR

    # PostgreSQL: a private instance on a Unix socket only. Run as root, its files live in a
    # folder of the postgres user's own, which that user can reach wherever this one is.
    # Its socket sits in a folder of its own, so the standard port clashes with nothing.
    local bin pg_port=5432 pg_root socket
    bin=$(pg_bin)
    if [ "$(id -u)" = "0" ]; then
        pg_root=$(mktemp -d /tmp/starfreight-cluster-pg.XXXXXX)
        chown postgres: "$pg_root"
    else
        pg_root=$dir/postgres
        mkdir -p "$pg_root"
    fi
    echo "$pg_root" >"$dir/pg.path"
    socket=$pg_root/socket
    as_db_user mkdir -m 0700 "$pg_root/data"
    as_db_user mkdir -m 0755 "$socket"
    say "PostgreSQL on $socket"
    if ! as_db_user "$bin/initdb" -D "$pg_root/data" -U starfreight --auth=trust -E UTF8 >"$dir/pg-init.log" 2>&1; then
        cat "$dir/pg-init.log" >&2
        false
    fi
    if ! as_db_user "$bin/pg_ctl" -D "$pg_root/data" -l "$pg_root/pg.log" -w \
        -o "-c listen_addresses='' -c unix_socket_directories='$socket' -p $pg_port -c fsync=off -c max_connections=200" start >/dev/null; then
        cat "$pg_root/pg.log" >&2
        false
    fi
    as_db_user "$bin/createdb" -h "$socket" -p "$pg_port" -U starfreight starfreight
    local database="postgresql://starfreight@/starfreight?host=$socket"

    # Redis: loopback only, nothing kept on disk, a password of its own.
    local redis_port password
    redis_port=$(free_port)
    password=$(head -c 24 /dev/urandom | base64 | tr -d '/+=')
    (umask 077 && printf '%s\n' "$password" >"$dir/redis.password")
    (umask 077 && printf 'port %s\nbind 127.0.0.1\nsave ""\nappendonly no\nrequirepass %s\n' "$redis_port" "$password" >"$dir/redis.conf")
    say "Redis on 127.0.0.1:$redis_port"
    redis-server "$dir/redis.conf" >"$dir/redis.log" 2>&1 &
    echo $! >"$dir/redis.pid"
    for _ in $(seq 1 50); do
        REDISCLI_AUTH=$password redis-cli -p "$redis_port" ping 2>/dev/null | grep -q PONG && break
        sleep 0.1
    done

    # The servers, each with ports of its own, trusting HAProxy's address for the PROXY header.
    local backends_game="" backends_page="" i ws http front=127.0.0.2
    for i in $(seq 1 "$n"); do
        ws=$(free_port)
        http=$(free_port)
        say "server $i: game on 127.0.0.1:$ws, page on 127.0.0.1:$http"
        # shellcheck disable=SC2086
        REDISCLI_AUTH=$password "$server" --data "$dir/server$i" --port "$ws" --http-port "$http" \
            --database "$database" --bus "redis://127.0.0.1:$redis_port" --dev-wallets --trusted-proxy "$front" \
            --page-host "127.0.0.1:$page_port" --page-host "localhost:$page_port" ${STARFREIGHT_SERVER_OPTIONS:-} \
            >"$dir/server$i.log" 2>&1 &
        echo $! >"$dir/server$i.pid"
        backends_game+="    server s$i 127.0.0.1:$ws check send-proxy-v2 source $front"$'\n'
        backends_page+="    server s$i 127.0.0.1:$http check send-proxy-v2 source $front"$'\n'
        echo "SERVER${i}_GAME_PORT=$ws" >>"$dir/cluster.env"
        echo "SERVER${i}_PAGE_PORT=$http" >>"$dir/cluster.env"
    done

    # HAProxy in front: plain TCP, so the WebSocket and the page pass through unchanged, each
    # connection behind a PROXY header with the client's address.
    sed -e "s/@GAME_PORT@/$game_port/; s/@PAGE_PORT@/$page_port/" server/cluster/haproxy.cfg |
        awk -v game="$backends_game" -v page="$backends_page" '
            /^    server s1 127.0.0.1:20221/ { printf "%s", game; next }
            /^    server s2 127.0.0.1:20222/ { next }
            /^    server s1 127.0.0.1:20801/ { printf "%s", page; next }
            /^    server s2 127.0.0.1:20802/ { next }
            { print }' >"$dir/haproxy.cfg"
    haproxy -c -q -f "$dir/haproxy.cfg"
    say "HAProxy: game on 127.0.0.1:$game_port, login page on http://127.0.0.1:$page_port"
    if ! haproxy -f "$dir/haproxy.cfg" -D -p "$dir/haproxy.pid" >"$dir/haproxy.log" 2>&1; then
        cat "$dir/haproxy.log" >&2
        false
    fi
    {
        echo "GAME_PORT=$game_port"
        echo "PAGE_PORT=$page_port"
        echo "DATABASE=$database"
        echo "BUS=redis://127.0.0.1:$redis_port"
        echo "SERVERS=$n"
    } >>"$dir/cluster.env"

    for _ in $(seq 1 100); do
        if answers "$game_port" "$page_port"; then
            trap - ERR
            say "up: $n servers behind 127.0.0.1:$game_port and http://127.0.0.1:$page_port (folder $dir; scripts/cluster.sh down stops it)"
            return 0
        fi
        sleep 0.1
    done
    echo "[cluster] the front does not answer; the servers said:" >&2
    tail -n 5 "$dir"/server*.log >&2
    false
}

case "${1:-}" in
    up) up "${2:-2}" ;;
    down) down ;;
    status) status ;;
    *) echo "usage: scripts/cluster.sh up [N] | down | status" >&2; exit 2 ;;
esac
