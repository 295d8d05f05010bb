#!/usr/bin/env bash
# Installs the Debian 12 packages that are missing.
# Usage: deps.sh run|test|package|cross-arm64
set -euo pipefail

run_packages=(
    build-essential cmake pkg-config
    qt6-base-dev qt6-serialport-dev qt6-charts-dev libqt6opengl6-dev qt6-svg-dev libgl-dev qt6-qpa-plugins
    libmosquitto-dev libtomlplusplus-dev libsystemd-dev
    libsqlite3-dev
    fonts-noto-cjk
    qt6-translations-l10n
)
# The peers the console and the simulator are checked against (pymodbus,
# libmodbus through mbpoll), the MQTT broker and client the poller's tests
# start on their own, and the tools of the tests (groff renders the manual
# pages to check them); the console read as a screen reader reads it: a
# virtual X server, the accessibility bus in a D-Bus session of its own,
# pyatspi, and xdotool for the keyboard; strace for the poller benchmark's
# count of system calls; systemd-analyze to check the poller's units (a
# container has no systemd of its own) and Jinja2 to render the discovery
# templates as Home Assistant would.
test_packages=(
    "${run_packages[@]}"
    mbpoll libmodbus-dev python3-pymodbus python3-serial python3-serial-asyncio
    mosquitto mosquitto-clients openssl desktop-file-utils groff-base
    xvfb at-spi2-core python3-pyatspi dbus dbus-daemon xdotool
    strace
    systemd python3-jinja2
)
# The check of the built package: Debian's package checker.
package_packages=(
    "${run_packages[@]}"
    lintian
)
# The arm64 build on an amd64 machine (scripts/package.sh --arch arm64): the
# cross compiler, qemu and Python to run the arm64 programs and check their
# readings in CI, the run packages for the host (its Qt's moc and rcc serve
# the cross build), and for arm64, from Debian's multiarch archive, every run
# package but the host's tools and the architecture-independent data below
# (the font, Qt's translations): the libraries the programs link, with their
# development files. A new tool or data package in the run list belongs here too.
host_tools=(build-essential cmake pkg-config qt6-qpa-plugins fonts-noto-cjk qt6-translations-l10n)
cross_arm64_packages=(crossbuild-essential-arm64 qemu-user-static python3 "${run_packages[@]}")
for p in "${run_packages[@]}"; do
    case " ${host_tools[*]} " in
        *" $p "*) ;;
        *) cross_arm64_packages+=("$p:arm64") ;;
    esac
done

case "${1:-run}" in
    run) wanted=("${run_packages[@]}") ;;
    test) wanted=("${test_packages[@]}") ;;
    package) wanted=("${package_packages[@]}") ;;
    cross-arm64) wanted=("${cross_arm64_packages[@]}") ;;
    *) echo "usage: $0 run|test|package|cross-arm64" >&2; exit 2 ;;
esac

missing=()
for p in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
if [ "${1:-run}" = cross-arm64 ] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
    echo "Adding the arm64 architecture to dpkg"
    $sudo dpkg --add-architecture arm64
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
