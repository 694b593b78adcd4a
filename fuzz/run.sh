#!/bin/sh
# Builds the libFuzzer targets (clang, the core alone, with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every target at once for SECONDS each on its corpus.
#   fuzz/run.sh SECONDS [TARGET...]
# New inputs go to $FUZZ_BUILD_DIR/corpus/<target>, crashes to $FUZZ_BUILD_DIR/crashes/.
# Each target's log is $FUZZ_BUILD_DIR/<target>.log. Exits non-zero when a target failed.
set -eu
cd "$(dirname "$0")/.."

SECONDS_EACH="${1:-60}"
[ $# -gt 0 ] && shift
BUILD_DIR="${FUZZ_BUILD_DIR:-build-fuzz}"
FUZZ_CXX="${FUZZ_CXX:-clang++-14}"
TARGETS="${*:-page_parser_fuzz log_reader_fuzz convert_log_fuzz merge_fuzz regedit4_fuzz append_fuzz url_fuzz http_request_fuzz answer_fuzz reason_text_fuzz}"

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER="$FUZZ_CXX" -DKORDAXI_FUZZ=ON >/dev/null
# Only the targets: the windows and programs are not part of a fuzz build.
# shellcheck disable=SC2086
cmake --build "$BUILD_DIR" --parallel "$(nproc 2>/dev/null || echo 2)" --target $TARGETS

mkdir -p "$BUILD_DIR/crashes"
pids=""
for t in $TARGETS; do
    mkdir -p "$BUILD_DIR/corpus/$t"
    "$BUILD_DIR/fuzz/$t" -max_total_time="$SECONDS_EACH" -timeout=20 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$BUILD_DIR/crashes/$t-" \
        "$BUILD_DIR/corpus/$t" "fuzz/corpus/$t" >"$BUILD_DIR/$t.log" 2>&1 &
    pids="$pids $!"
done

passed=0
failed=0
set -- $pids
for t in $TARGETS; do
    if wait "$1"; then
        passed=$((passed + 1))
        result=ok
    else
        failed=$((failed + 1))
        result=FAILED
    fi
    shift
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$BUILD_DIR/$t.log" | tail -n 1)
    echo "fuzz $t: $result, ${runs:-0} runs in ${SECONDS_EACH} s"
    if [ "$result" = FAILED ]; then
        tail -n 40 "$BUILD_DIR/$t.log"
    fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
