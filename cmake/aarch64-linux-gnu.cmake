# Cross build for arm64 (aarch64) on an amd64 Debian with the multiarch
# packages that scripts/deps.sh cross-arm64 installs: Debian's cross compiler,
# the arm64 libraries and their development files under /usr (include and
# lib/aarch64-linux-gnu), and the host's Qt tools (moc, rcc), found through
# QT_HOST_PATH. scripts/package.sh --arch arm64 uses it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# No sysroot: with multiarch the arm64 libraries and their CMake package
# files live in the host's own root under lib/aarch64-linux-gnu, which the
# library architecture above makes CMake search instead of the host's.

# Qt's tools come from the host's Qt 6 (Debian's qt6-base-dev tools are
# Multi-Arch: foreign).
set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")

# pkg-config (libmosquitto) reads the arm64 .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)

# Programs built here run under qemu-user (package qemu-user-static) with
# the arm64 libraries from the host's root.
find_program(QRX_QEMU_AARCH64 qemu-aarch64-static qemu-aarch64)
if(QRX_QEMU_AARCH64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QRX_QEMU_AARCH64} -L /)
endif()
