#!/usr/bin/env bash
# Sets everything up, builds with the address and undefined-behaviour
# sanitizers, and runs every test (under a virtual X server, so that the
# window is tested too).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh build test
. scripts/build_steps.sh
build_in "$PWD/build/asan" -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON -DBUILD_BENCH=OFF -DWERROR=ON
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd build/asan
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j"$(nproc)"
