#!/bin/sh
# Installs what is missing, configures, builds and runs every test, then runs each fuzz target
# for a few seconds on its corpus, so that a regression the fuzzers know shows here.
#   BUILD_DIR   build folder (build)
#   CMAKE_ARGS  more options for the configuration, e.g. -DKORDAXI_SANITIZE=ON
#   FUZZ_SECONDS  seconds for each fuzz target (5); 0 leaves the fuzzing out
set -eu
cd "$(dirname "$0")/.."

scripts/install-deps.sh

BUILD_DIR="${BUILD_DIR:-build}"
JOBS="$(nproc 2>/dev/null || echo 2)"
# shellcheck disable=SC2086
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${CMAKE_ARGS:-}
cmake --build "$BUILD_DIR" --parallel "$JOBS"
ctest --test-dir "$BUILD_DIR" --output-on-failure --parallel "$JOBS" --timeout 300
if [ "${FUZZ_SECONDS:-5}" != 0 ]; then
    FUZZ_BUILD_DIR="$BUILD_DIR-fuzz" fuzz/run.sh "${FUZZ_SECONDS:-5}"
fi
