#!/usr/bin/env bash
# Installs the Debian packages the game, its dev server, its tests and benchmarks need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
  qt6-quick3d-dev qt6-quick3d-dev-tools qt6-shadertools-dev qt6-websockets-dev qt6-httpserver-dev qt6-svg-dev
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-window qml6-module-qtquick-templates qml6-module-qtqml-workerscript
  qml6-module-qtquick-shapes qml6-module-quick3d qml6-module-qt5compat-graphicaleffects
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qttest qml6-module-qtquick-dialogs
  libqt6sql6-sqlite libqt6opengl6-dev libxkbcommon-dev libgl1-mesa-dri libegl1 libgl-dev
  nlohmann-json3-dev libzip-dev zlib1g-dev libbenchmark-dev libsecp256k1-dev libcrypto++-dev
  fonts-roboto fonts-dejavu-core fonts-noto-color-emoji
  xvfb xauth x11-utils xdotool imagemagick xdg-utils unzip zip
  dbus dbus-bin at-spi2-core
  clang libclang-rt-14-dev
  chromium python3
  dpkg-dev desktop-file-utils appstream man-db
  libhiredis-dev redis-server postgresql libqt6sql6-psql haproxy curl
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "[deps] all ${#PACKAGES[@]} packages already installed"
  exit 0
fi

SUDO=""
if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi
echo "[deps] installing ${#missing[@]} packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
echo "[deps] done"
