#!/bin/sh
# Builds the benchmarks (Release, in $BUILD_DIR, build-bench by default) and prints one table
# from one run: compare_bench times each of our steps warm in its own process and as a fresh
# process (the drivers load_log, merge_driver and parse_page, started through run_child for
# their peak memory) beside wc -l, GNU sort piped through awk, sort -m, a Python merge, the
# durable-write floor and memmem, on all cores and pinned to two; then the chart's rows
# (chart_bench --table, offscreen), on all cores and pinned to CPUs 0 and 1. Arguments go to
# compare_bench (--quick: a tenth of the data, fewer repetitions, for the chart too). Last,
# bench/user_path.sh times what the user starts (Confluo FILE.log and Kordaxi until their
# windows are mapped under Xvfb, Confluo --merge), ten fresh processes a row.
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build-bench}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORDAXI_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" --target compare_bench chart_bench load_log merge_driver parse_page \
    run_child map_time Kordaxi Confluo --parallel "$(nproc 2>/dev/null || echo 2)"
echo "$(nproc) cores; $(uname -srm)"
"$BUILD_DIR/bench/compare_bench" --script bench/merge_logs.py "$@"
quick=""
for a in "$@"; do [ "$a" = "--quick" ] && quick="--quick"; done
for cpus in all 0,1; do
    echo
    if [ "$cpus" = all ]; then
        echo "The chart, on all cores:"
        QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$BUILD_DIR/bench/chart_bench" --table \
            $quick 2>/dev/null
    else
        echo "The chart, pinned to CPUs $cpus:"
        QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" taskset -c "$cpus" \
            "$BUILD_DIR/bench/chart_bench" --table $quick 2>/dev/null
    fi
done
echo
echo "What the user starts, each run a fresh process:"
sh bench/user_path.sh "$BUILD_DIR" $quick
