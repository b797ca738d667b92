#!/usr/bin/env bash
# Installs what the build needs (Debian 12), then configures and builds into ./build
# (with --packages-only, stops after installing).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
    clang-14 libclang-rt-14-dev clang-format-14 cmake ninja-build ccache pkg-config
    qt6-base-dev qt6-declarative-dev qml6-module-qtquick qml6-module-qtquick-controls
    qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtquick-dialogs
    qml6-module-qtquick-templates qml6-module-qtqml-workerscript qml6-module-qtqml
    qml6-module-qt-labs-folderlistmodel
    qcoro-qt6-dev libsqlite3-dev sqlite3 nlohmann-json3-dev libsodium-dev libzip-dev zlib1g-dev libssl-dev
    qt6-image-formats-plugins libgl-dev fonts-noto-cjk fonts-noto-color-emoji
    xvfb xdotool xclip imagemagick libimage-exiftool-perl chromium x11-utils unzip libxcb1-dev
    dbus-daemon dbus-bin at-spi2-core
)
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

[ "${1:-}" = "--packages-only" ] && exit 0

export CCACHE_DIR="${CCACHE_DIR:-${HOME:-/tmp}/.cache/velora-ccache}"
# Builds of other checkouts (CI clones the repository elsewhere) share the cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
cmake -S . -B build -G Ninja \
    -DCMAKE_BUILD_TYPE="${VELORA_BUILD_TYPE:-RelWithDebInfo}" \
    -DCMAKE_CXX_COMPILER=clang++-14 \
    -DVELORA_WARNINGS_AS_ERRORS="$([ -n "${CI:-}" ] && echo ON || echo OFF)"
cmake --build build --parallel "$(nproc)"
