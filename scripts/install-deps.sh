#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the whole-program runs need, skipping
# the ones already there. Run as root (or with sudo available).
set -euo pipefail

# One list, installed by the one apt-get call below: what the build needs, then the packages of
# the commands the tests run. Every package that tests/commands.list names must be in this list:
# scripts/check-commands.sh checks it.
packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev libgl-dev qt6-charts-dev libqt6opengl6-dev qt6-svg-dev
    libsqlite3-dev libpq-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev clang-format
    fonts-dejavu-core dbus-x11 python3
    locales
    # The commands the tests run (tests/commands.list):
    xvfb openbox xdotool wmctrl x11-utils imagemagick-6.q16
    dbus-daemon at-spi2-core python3-pyatspi
    sqlite3 coreutils binutils desktop-file-utils poppler-utils util-linux
    postgresql-15 postgresql-client-15 postgresql-client-common
    # The benchmarks count instructions with callgrind (bench/run.sh, bench/measured.h):
    valgrind
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The locale tests read these system locales.
needed_locales=(en_US.UTF-8 en_GB.UTF-8 de_DE.UTF-8 fr_FR.UTF-8)
have=$(locale -a 2>/dev/null | tr 'A-Z' 'a-z' | sed 's/utf-8/utf8/')
generate=0
for l in "${needed_locales[@]}"; do
    want=$(echo "$l" | tr 'A-Z' 'a-z' | sed 's/utf-8/utf8/')
    if ! grep -qx "$want" <<<"$have"; then
        generate=1
        as_root sed -i "s/^# *\(${l//./\\.} UTF-8\)/\1/" /etc/locale.gen
        grep -q "^${l//./\\.} UTF-8" /etc/locale.gen || echo "$l UTF-8" | as_root tee -a /etc/locale.gen >/dev/null
    fi
done
if [ "$generate" -eq 1 ]; then
    as_root locale-gen >/dev/null
fi
