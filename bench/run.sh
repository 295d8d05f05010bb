#!/usr/bin/env bash
# Builds the Release programs the benchmark needs and runs it; the arguments
# go to bench/qrxbench.py (--quick: 30 s per configuration). The full run takes
# a bit over an hour; start it in the background:
#   nohup bench/run.sh > bench.out 2>&1 &
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQRX_SANITIZE=OFF -DQRX_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j2 --target qrx-bench-console qrx-modsim
export QRX_BENCH_COMMAND="bench/run.sh${*:+ $*}"
exec /usr/bin/python3 bench/qrxbench.py --build build-bench "$@"
