#!/usr/bin/env bash
# Sets everything up, builds, makes the sample animations and plays one.
#   scripts/play.sh          the 320 x 200 sample
#   scripts/play.sh 640      the 640 x 480 sample
#   scripts/play.sh FILE     any FLC or FLI file (options such as -d may follow)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTS=OFF -DBUILD_BENCH=OFF >/dev/null
cmake --build build/release -j"$(nproc)" >/dev/null
build/release/tools/flcsample build/release >/dev/null
case "${1:-320}" in
  320) set -- build/release/sample-320x200.flc "${@:2}" ;;
  640) set -- build/release/sample-640x480.flc "${@:2}" ;;
esac
echo "Esc ends playback; the digits 0 to 9 change the speed."
exec build/release/Cinerun "$@"
