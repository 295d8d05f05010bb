#!/usr/bin/env bash
# scripts/package.sh --arch arm64: cross-builds the Debian package for arm64
#   ->   build-package-arm64/qrx-console_<version>_arm64.deb
# on an amd64 Debian 12, with Debian's cross compiler and the arm64 libraries
# from its multiarch archive (scripts/deps.sh cross-arm64 installs them) and
# cmake/aarch64-linux-gnu.cmake. Only what the package holds is built; its
# dependencies come from the arm64 libraries the programs link, by
# dpkg-shlibdeps for the arm64 host.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh cross-arm64
out=build-package-arm64
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$out" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-gnu.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DQRX_SANITIZE=OFF -DQRX_BUILD_TESTS=OFF -DQRX_BUILD_BENCH=OFF \
      -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON -DCPACK_DEBIAN_PACKAGE_ARCHITECTURE=arm64 \
      "${launcher[@]}" >/dev/null
# What the package installs (the programs, the MQTT module, the manual pages
# and the changelog compressed), not the screenshot tool; with the install
# not depending on every target, one missing here fails cpack.
cmake --build "$out" -j"$(nproc)" --target qrx-console qrx-poll qrx-poll-mqtt qrx-modsim \
    manpages changelog
rm -f "$out"/qrx-console_*.deb
# dpkg-shlibdeps reads the arm64 programs with the cross objdump and looks
# for their libraries under /usr/lib/aarch64-linux-gnu.
(cd "$out" && DEB_HOST_ARCH=arm64 cpack -G DEB >/dev/null)
ls "$out"/qrx-console_*_arm64.deb
