#!/bin/sh
# Builds the comparison benchmark (Release, in $BUILD_DIR, build-bench by default) and runs it:
# the core beside wc -l, GNU sort piped through awk, a Python merge and memmem, all on data it
# makes in a temporary folder; then the chart's REPAINT beside the plain segment-by-segment
# drawing (chart_bench --table, offscreen). Arguments go to compare_bench (--quick: a tenth of
# the data; fewer repetitions of the redraw).
set -eu
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build-bench}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORDAXI_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" --target compare_bench chart_bench --parallel "$(nproc 2>/dev/null || echo 2)"
"$BUILD_DIR/bench/compare_bench" --script bench/merge_logs.py "$@"
quick=""
for a in "$@"; do [ "$a" = "--quick" ] && quick="--quick"; done
QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$BUILD_DIR/bench/chart_bench" --table $quick 2>/dev/null
