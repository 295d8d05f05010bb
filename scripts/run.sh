#!/usr/bin/env bash
# Installs what is missing, builds the console and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQRX_BUILD_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target qrx-console
exec build/app/qrx-console "$@"
