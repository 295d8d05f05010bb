#!/usr/bin/env bash
# Installs the Debian 12 packages that are missing. Usage: deps.sh run|test
set -euo pipefail

run_packages=(
    build-essential cmake
    qt6-base-dev qt6-serialport-dev libgl-dev qt6-qpa-plugins
    fonts-noto-cjk
)
# The peers that the simulator is checked against, and the tools of the tests.
test_packages=(
    "${run_packages[@]}"
    mbpoll python3-pymodbus python3-serial python3-serial-asyncio
)

case "${1:-run}" in
    run) wanted=("${run_packages[@]}") ;;
    test) wanted=("${test_packages[@]}") ;;
    *) echo "usage: $0 run|test" >&2; exit 2 ;;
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
