#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs each for its share of
# the executions. New inputs go to build-fuzz/corpus/<target>, crashes to
# build-fuzz/crashes/<target>-*, logs to build-fuzz/logs/. Not part of CI.
#
#   scripts/fuzz.sh                 # 10 million executions in all
#   TOTAL=1000000 scripts/fuzz.sh   # a shorter run
#   JOBS=1 scripts/fuzz.sh fuzz_confile fuzz_almfile   # chosen targets, one at a time
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build-fuzz
total=${TOTAL:-10000000}
jobs=${JOBS:-2}

all=(fuzz_unframeascii fuzz_console_reply fuzz_parameter_reply fuzz_confile fuzz_almfile)
# Share of the executions per target (per cent): the cheap codec gets more.
declare -A share=([fuzz_unframeascii]=40 [fuzz_console_reply]=25 [fuzz_parameter_reply]=15
                  [fuzz_confile]=10 [fuzz_almfile]=10)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all[@]}")

if ! command -v clang++ >/dev/null; then
    echo "scripts/fuzz.sh needs clang with libFuzzer (Debian: apt-get install clang)" >&2
    exit 2
fi

cmake -S . -B "$out" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQRX_SANITIZE=ON -DQRX_FUZZ=ON \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" >/dev/null
cmake --build "$out" -j2 --target "${targets[@]}"

mkdir -p "$out/logs" "$out/crashes"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0

run() {
    local t=$1
    local runs=$(( total * ${share[$t]} / 100 ))
    mkdir -p "$out/corpus/$t"
    # New inputs go to the first directory; the checked-in corpus is read too.
    "$out/fuzz/$t" -runs="$runs" -print_final_stats=1 \
        -artifact_prefix="$out/crashes/$t-" \
        "$out/corpus/$t" "$root/fuzz/corpus/$t" >"$out/logs/$t.log" 2>&1 || true
}

pids=()
for t in "${targets[@]}"; do
    run "$t" &
    pids+=($!)
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 2; done
done
wait "${pids[@]}" 2>/dev/null || true

printf '%-22s %12s %10s %8s  %s\n' target executions exec/s seconds result
sum=0
status=0
for t in "${targets[@]}"; do
    log=$out/logs/$t.log
    n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    secs=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
    if grep -qE 'ERROR: (libFuzzer|AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer)|runtime error:|property violated' "$log"; then
        result="CRASH (see $log)"
        status=1
    else
        result="no crash"
    fi
    printf '%-22s %12s %10s %8s  %s\n' "$t" "${n:-?}" "${rate:-?}" "${secs:-?}" "$result"
    sum=$(( sum + ${n:-0} ))
done
echo "total executions: $sum"
exit $status
