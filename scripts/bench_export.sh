#!/usr/bin/env bash
# Export time and size of whole runs: flcexport to GIF and to WebP beside
# ffmpeg's GIF export of the same file, for the five largest corpus files
# ($CORPUS_DIR/flic, or the files given).  Times are the best of RUNS runs
# (default 3).  Our exports are made with square pixels (--aspect=1:1), the
# size ffmpeg writes; the default, 4:3 for a 320 x 200 file, has 6/5 the
# rows.
#   scripts/bench_export.sh [FILE ...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTS=OFF -DBUILD_BENCH=OFF >/dev/null
cmake --build build/bench -j"$(( $(nproc) < 4 ? $(nproc) : 4 ))" --target flcexport >/dev/null
runs="${RUNS:-3}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

files=("$@")
corpus="${CORPUS_DIR:-../shared/corpus}"
if [ ${#files[@]} -eq 0 ] && [ -d "$corpus/flic" ]; then
  while IFS= read -r f; do files+=("$f"); done < <(ls -S "$corpus"/flic/* | grep -v '\.md$' | head -5)
fi
[ ${#files[@]} -gt 0 ] || { echo "no files"; exit 1; }

# best wall time of $runs runs of the command, in seconds
best_time() {
  local best="" t0 t1 t
  for _ in $(seq "$runs"); do
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || { echo "failed"; return; }
    t1=$(date +%s.%N)
    t=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')
    if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  printf '%.2f' "$best"
}
size_kb() { [ -f "$1" ] && echo $(( $(stat -c %s "$1") / 1024 )) || echo "-"; }

printf '%-34s %8s | %8s %8s | %8s %8s | %8s %8s\n' "file" "size KB" "gif s" "gif KB" "webp s" "webp KB" "ffmpeg s" "ffm KB"
for f in "${files[@]}"; do
  name="$(basename "$f")"
  gif_t=$(best_time build/bench/tools/flcexport "$f" "$work/ours.gif" -d --aspect=1:1)
  webp_t=$(best_time build/bench/tools/flcexport "$f" "$work/ours.webp" -d --aspect=1:1)
  ff_t="-"
  if command -v ffmpeg >/dev/null; then ff_t=$(best_time ffmpeg -nostdin -y -v error -i "$f" "$work/ffmpeg.gif"); fi
  printf '%-34s %8s | %8s %8s | %8s %8s | %8s %8s\n' "$name" "$(size_kb "$f")" "$gif_t" "$(size_kb "$work/ours.gif")" \
    "$webp_t" "$(size_kb "$work/ours.webp")" "$ff_t" "$(size_kb "$work/ffmpeg.gif")"
  rm -f "$work"/*.gif "$work"/*.webp
done
