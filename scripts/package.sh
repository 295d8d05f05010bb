#!/usr/bin/env bash
# Builds the Debian package of the console, qrx-poll and qrx-modsim:
#   scripts/package.sh   ->   build-package/qrx-console_<version>_<arch>.deb
# Its dependencies are computed from the shared libraries the programs link.
#   scripts/package.sh --arch arm64   ->   build-package-arm64/qrx-console_<version>_arm64.deb
# cross-builds it for arm64 (Raspberry Pi OS bookworm, Debian 12 on ARM
# gateways) on an amd64 Debian 12 with Debian's multiarch packages.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -gt 0 ]; then
    # The cross build: scripts/package-arm64.sh.
    if [ $# -ne 2 ] || [ "$1" != --arch ] || [ "$2" != arm64 ]; then
        echo "usage: $0 [--arch arm64]" >&2
        exit 2
    fi
    exec scripts/package-arm64.sh
fi
scripts/deps.sh run
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DQRX_SANITIZE=OFF \
      -DQRX_BUILD_TESTS=OFF -DQRX_BUILD_BENCH=OFF >/dev/null
cmake --build build-package -j"$(nproc)"
rm -f build-package/qrx-console_*.deb
(cd build-package && cpack -G DEB >/dev/null)
ls build-package/qrx-console_*.deb
