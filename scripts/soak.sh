#!/usr/bin/env bash
# The long fault-injection soak: the console polls a model-3 module at 38400
# baud for a simulated hour on the simulated line, with faults, the data log
# open. Builds tst_soak without sanitizers in build-soak/ (so the resident set
# size means something) and runs it once per seed. Not part of CI; the ctest
# tst_soak runs the same soak for 3 simulated minutes.
#
#   scripts/soak.sh                  # 60 simulated minutes, seeds 1 2 3
#   MINUTES=10 scripts/soak.sh 7     # 10 minutes, seed 7
#   SANITIZE=1 scripts/soak.sh 1     # in the ASan/UBSan build (RSS then grows
#                                    # with ASan's quarantine, not the program)
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${MINUTES:-60}
seeds=("$@")
[ ${#seeds[@]} -eq 0 ] && seeds=(1 2 3)

if [ "${SANITIZE:-0}" = 1 ]; then
    dir=build-test
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DQRX_SANITIZE=ON >/dev/null
else
    dir=build-soak
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQRX_SANITIZE=OFF >/dev/null
fi
cmake --build "$dir" -j2 --target tst_soak >/dev/null

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
status=0
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for seed in "${seeds[@]}"; do
    echo "== seed $seed, $minutes simulated minutes ($dir)"
    start=$(date +%s)
    QRX_SOAK_MINUTES=$minutes QRX_SOAK_SEED=$seed \
        "$dir/tests/reliability/tst_soak" aFaultyLineIsCountedExactlyAndLogsOnlyWholeReplies \
        >"$out" 2>&1 || true
    sed -n 's/^QINFO  : [^)]*) //p; /^FAIL/,/Loc:/p; /^Totals/p' "$out"
    grep -q '^Totals: [0-9]* passed, 0 failed' "$out" || status=1
    echo "wall time: $(( $(date +%s) - start )) s"
done
exit $status
