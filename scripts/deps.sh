#!/usr/bin/env bash
# Installs the Debian 12 packages that are missing. Usage: deps.sh run|test|package
set -euo pipefail

run_packages=(
    build-essential cmake pkg-config
    qt6-base-dev qt6-serialport-dev qt6-charts-dev libqt6opengl6-dev qt6-svg-dev libgl-dev qt6-qpa-plugins
    libmosquitto-dev
    fonts-noto-cjk
)
# The peers the console and the simulator are checked against (pymodbus,
# libmodbus through mbpoll), the MQTT broker and client the poller's tests
# start on their own, and the tools of the tests (groff renders the manual
# pages to check them).
test_packages=(
    "${run_packages[@]}"
    mbpoll libmodbus-dev python3-pymodbus python3-serial python3-serial-asyncio
    mosquitto mosquitto-clients desktop-file-utils groff-base
)
# The check of the built package: Debian's package checker.
package_packages=(
    "${run_packages[@]}"
    lintian
)

case "${1:-run}" in
    run) wanted=("${run_packages[@]}") ;;
    test) wanted=("${test_packages[@]}") ;;
    package) wanted=("${package_packages[@]}") ;;
    *) echo "usage: $0 run|test|package" >&2; exit 2 ;;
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
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
