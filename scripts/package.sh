#!/usr/bin/env bash
# Builds the Debian package of the console, qrx-poll and qrx-modsim:
#   scripts/package.sh   ->   build-package/qrx-console_<version>_<arch>.deb
# Its dependencies are computed from the shared libraries the programs link.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DQRX_SANITIZE=OFF \
      -DQRX_BUILD_TESTS=OFF -DQRX_BUILD_BENCH=OFF >/dev/null
cmake --build build-package -j"$(nproc)"
rm -f build-package/qrx-console_*.deb
(cd build-package && cpack -G DEB >/dev/null)
ls build-package/qrx-console_*.deb
