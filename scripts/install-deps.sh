#!/usr/bin/env bash
# Installs every Debian package that Velmora needs to build, run, test and benchmark.
# Runs apt-get only when something is missing; uses sudo when not run as root.
set -euo pipefail

# libclang-rt-dev holds clang's sanitizer and libFuzzer runtimes, which the fuzz target links: a
# package of its own, which clang itself does not pull in.
packages=(
    build-essential cmake ninja-build pkg-config clang-format clang libclang-rt-dev
    qt6-base-dev libqt6sql6-sqlite qt6-svg-dev
    libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
    libsoundtouch-dev libsdl2-dev libsqlite3-dev
    ffmpeg xvfb xauth dbus mpv espeak-ng xdotool desktop-file-utils shared-mime-info
    playerctl xdg-utils x11-utils sqlite3 gdb procps
    dpkg-dev xz-utils nasm zlib1g-dev debian-archive-keyring
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
echo "Installing: ${missing[*]}"
as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
