#!/usr/bin/env bash
# Sets up what building and playing need, builds, makes the sample
# animations and plays one.
#   scripts/play.sh          the 320 x 200 sample
#   scripts/play.sh 640      the 640 x 480 sample
#   scripts/play.sh FILE     any FLC or FLI file, named from where the script
#                            is run (options such as -d may follow)
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="$repo/build/release"
bash "$repo/scripts/setup.sh" build
. "$repo/scripts/build_steps.sh"
(cd "$repo" && build_in "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTS=OFF -DBUILD_BENCH=OFF)
"$build/tools/flcsample" "$build" >/dev/null
case "${1:-320}" in
  320) set -- "$build/sample-320x200.flc" "${@:2}" ;;
  640) set -- "$build/sample-640x480.flc" "${@:2}" ;;
esac
# the keys are told by Cinerun's own banner
exec "$build/Cinerun" "$@"
