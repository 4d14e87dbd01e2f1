#!/usr/bin/env bash
# Builds the Debian packages of the game and of its dev server (CPack) from a built tree and
# checks their files with the freedesktop validators. Then, in CI (CI=true) or with
# STARFREIGHT_PACKAGE_INSTALL=1, it installs them on this machine, checks the installed
# programs and the systemd unit, plays the installed game against the installed server on a
# virtual display (tests/acceptance/tst_installed_game: home screen, per-user data folder,
# sign-in by cookie), checks that every package the running programs used is among their
# declared dependencies, and removes the packages again.
#
#   scripts/package-check.sh [build folder]     (default build/release, built already)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/release}")
out=$build/packages
SUDO=""
if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi

echo "[package] building the packages (cpack, into $out)"
rm -f "$out"/*.deb
if ! (cd "$build" && cpack -G DEB >packages-cpack.log 2>&1); then
    tail -n 40 "$build/packages-cpack.log"
    echo "[package] cpack failed (whole output in $build/packages-cpack.log)" >&2
    exit 1
fi
game_deb=$(ls "$out"/starfreight_*.deb)
server_deb=$(ls "$out"/starfreight-server_*.deb)

work=$(mktemp -d)
installed=0
cleanup() {
    if [ "$installed" = 1 ]; then
        echo "[package] removing the packages"
        $SUDO env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q starfreight starfreight-server >"$work/purge.log" 2>&1 \
            || cat "$work/purge.log"
    fi
    rm -rf "$work"
}
trap cleanup EXIT

for deb in "$game_deb" "$server_deb"; do
    echo "[package] $(basename "$deb"):"
    dpkg-deb -f "$deb" Package Version Depends Recommends | sed 's/^/    /'
done

# The files as they will be installed, checked before anything is installed.
dpkg-deb -x "$game_deb" "$work/stage"
dpkg-deb -x "$server_deb" "$work/stage"
echo "[package] desktop-file-validate usr/share/applications/starfreight.desktop"
desktop-file-validate "$work/stage/usr/share/applications/starfreight.desktop"
for metainfo in "$work"/stage/usr/share/metainfo/*.metainfo.xml; do
    echo "[package] appstreamcli validate --no-net usr/share/metainfo/$(basename "$metainfo")"
    appstreamcli validate --no-net "$metainfo"
done

for page in "$work"/stage/usr/share/man/man6/*.6; do
    echo "[package] man --warnings usr/share/man/man6/$(basename "$page")"
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    if [ -n "$warnings" ]; then
        echo "$warnings" >&2
        exit 1
    fi
done

if [ "${CI:-}" != "true" ] && [ "${STARFREIGHT_PACKAGE_INSTALL:-0}" != "1" ]; then
    echo "[package] packages built and validated; installing them is left to CI (or STARFREIGHT_PACKAGE_INSTALL=1)"
    exit 0
fi
for p in starfreight starfreight-server; do
    if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        echo "[package] $p is installed on this machine already; the install check leaves it alone" >&2
        exit 1
    fi
done

echo "[package] installing both packages"
installed=1
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$game_deb" "$server_deb" \
    >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
for p in starfreight starfreight-server; do
    echo "[package] dpkg -L $p"
    dpkg -L "$p" | sed 's/^/    /'
done

echo "[package] the installed programs answer --version and --help"
/usr/bin/starfreight --version
/usr/bin/starfreight-server --version
/usr/bin/starfreight --help | grep -q -- "--login-page <URL>"
/usr/bin/starfreight-server --help | grep -q -- "--dev-wallets"
if command -v systemd-analyze >/dev/null 2>&1; then
    echo "[package] systemd-analyze verify starfreight-server.service"
    systemd-analyze verify /usr/lib/systemd/system/starfreight-server.service
fi

echo "[package] playing the installed game against the installed server (virtual display)"
STARFREIGHT_INSTALLED_BIN=/usr/bin STARFREIGHT_MAPS_OUT="$work/maps" \
    xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" \
    ctest --test-dir "$build" --output-on-failure -L Package --timeout 300

# Every file the running programs had mapped that belongs to a package (libraries, Qt's
# plugins and QML modules, fonts) must come from the package itself, from one it depends on or
# recommends (directly or not), or from an essential package: otherwise a machine without the
# build's packages would miss it.
closure() { # <package>: it, what it recommends, and everything these depend on, as installed
    # here; and the essential packages, which every Debian system has
    local recommends
    recommends=$(dpkg-query -W -f='${Recommends}' "$1" | sed 's/([^)]*)//g; s/|/,/g; s/,/ /g')
    # shellcheck disable=SC2086
    apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts --no-breaks \
        --no-replaces --no-enhances "$1" $recommends 2>/dev/null | grep -v '^ ' | sed 's/:.*//'
    dpkg-query -W -f='${Package} ${Essential}\n' | awk '$2 == "yes" { print $1 }'
}
owners() { # <file list>: "packages|path" for each file a package owns (/lib and /usr/lib alike)
    local f p
    while read -r f; do
        [ -f "$f" ] || continue
        p=$(dpkg -S "$f" 2>/dev/null || dpkg -S "${f#/usr}" 2>/dev/null || true)
        [ -n "$p" ] && echo "${p%%: /*}|$f"
    done <"$1"
}
# The QML modules the game imports, also those of screens the run above did not open (the 3D
# landing): their module files count as used.
qml_root=$(qtpaths6 --query QT_INSTALL_QML)
for module in $(grep -h '^import ' app/*.qml screens/*.qml jobs/*.qml shmup/*.qml | awk '{ print $2 }' | sort -u); do
    case $module in Starfreight*) continue ;; esac
    echo "$qml_root/${module//.//}/qmldir" >>"$work/maps/game.txt"
done
missing=0
for pair in "starfreight game.txt" "starfreight-server server.txt"; do
    set -- $pair
    [ -s "$work/maps/$2" ] || { echo "[package] no record of what $1 used" >&2; exit 1; }
    closure "$1" | sort -u >"$work/closure-$1"
    used=0
    while IFS='|' read -r owner file; do
        used=$((used + 1))
        found=0
        for o in ${owner//,/ }; do
            grep -qx -- "${o%%:*}" "$work/closure-$1" && found=1
        done
        if [ "$found" = 0 ]; then
            echo "[package] $1 used $file, from $owner, which it does not depend on" >&2
            missing=1
        fi
    done < <(owners "$work/maps/$2")
    echo "[package] $1: used $used files of installed packages while running; checked against the $(wc -l <"$work/closure-$1") packages it can count on"
done
[ "$missing" = 0 ] || exit 1
echo "[package] the packages install, run, sign in and come off cleanly"
