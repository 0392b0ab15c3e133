#!/usr/bin/env bash
# Checking time of a set of files: flcinfo on all of them in one run (it
# decodes every frame) beside `ffprobe -show_frames` on the same files, one
# run each (ffprobe takes one file at a time).  Default: the whole corpus.
# Times are the best of RUNS runs (default 3).
#   scripts/bench_flcinfo.sh [FILE ...]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTS=OFF -DBUILD_BENCH=OFF >/dev/null
cmake --build build/release -j"$(( $(nproc) < 8 ? $(nproc) : 8 ))" --target flcinfo >/dev/null
runs="${RUNS:-3}"
corpus="${CORPUS_DIR:-../shared/corpus}/flic"

files=("$@")
if [ ${#files[@]} -eq 0 ] && [ -d "$corpus" ]; then
  while IFS= read -r f; do files+=("$f"); done < <(ls "$corpus"/* | grep -iE '\.(flc|fli)$')
fi
[ ${#files[@]} -gt 0 ] || { echo "no files"; exit 1; }
bytes=$(cat "${files[@]}" | wc -c)

# best wall time of $runs runs of the command, in seconds
best_time() {
  local best="" t0 t1 t
  for _ in $(seq "$runs"); do
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    t1=$(date +%s.%N)
    t=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')
    if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  echo "$best"
}

ffprobe_all() { for f in "${files[@]}"; do ffprobe -v error -show_frames "$f" >/dev/null 2>&1 || true; done; }

echo "${#files[@]} files, $bytes bytes"
printf '%-28s %s s\n' "flcinfo" "$(best_time build/release/tools/flcinfo "${files[@]}")"
printf '%-28s %s s\n' "flcinfo --frames --json" "$(best_time build/release/tools/flcinfo --frames --json "${files[@]}")"
if command -v ffprobe >/dev/null; then
  printf '%-28s %s s\n' "ffprobe -show_frames" "$(best_time ffprobe_all)"
else
  echo "ffprobe is not installed"
fi

# A file of a million empty frames (16 MB): the JSON report is written as it
# is made, so the peak memory stays near the file's own size.
if command -v python3 >/dev/null && [ -x /usr/bin/time ]; then
  many=$(mktemp --suffix=.flc)
  trap 'rm -f "$many"' EXIT
  python3 - "$many" <<'PY'
import struct, sys
frames = struct.pack('<IHH8x', 16, 0xF1FA, 0) * 1000000
header = struct.pack('<IHHHHHHI', 128 + len(frames), 0xAF12, 65535, 320, 200, 8, 3, 70)
open(sys.argv[1], 'wb').write(header + bytes(128 - len(header)) + frames)
PY
  printf '%-28s %s\n' "1 M frames, --json" \
    "$(/usr/bin/time -f '%e s, peak %M kB' build/release/tools/flcinfo --json "$many" 2>&1 >/dev/null)"
fi
