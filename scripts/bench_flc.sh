#!/usr/bin/env bash
# Frames per second of a whole pass with no waiting (decoding plus the
# writes into the emulated video memory) for the largest real files and a
# 1280 x 1024 sample, beside ffmpeg decoding the same files single-threaded
# and beside a plain memcpy of the same picture bytes, all in one run.
#   scripts/bench_flc.sh [FILE ...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh build bench
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTS=OFF -DBUILD_BENCH=ON >/dev/null
cmake --build build/bench -j"$(( $(nproc) < 8 ? $(nproc) : 8 ))" --target bench_flc flcsample >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
build/bench/tools/flcsample "$work" 1280x1024 >/dev/null

# without names: the five largest animations of the corpus ($CORPUS_DIR, or
# ../shared/corpus beside the repository)
files=("$@")
corpus="${CORPUS_DIR:-../shared/corpus}"
if [ ${#files[@]} -eq 0 ] && [ -d "$corpus/flic" ]; then
  readarray -t files < <(find "$corpus/flic" -maxdepth 1 -type f ! -name '*.md' -printf '%s\t%p\n' |
                           sort -rn | head -5 | cut -f2-)
fi
files+=("$work/sample-1280x1024.flc")

build/bench/bench/bench_flc --benchmark_min_time=0.5 "${files[@]}" | tee "$work/bench.txt"

# frames per second from a benchmark line's "fps=12.3k/s"
fps_of() {
  grep -E "^$1 " "$work/bench.txt" | head -1 |
    sed -E 's/.*fps=([0-9.]+)([kMG]?)\/s.*/\1 \2/' |
    awk '{ m = ($2 == "k") ? 1e3 : ($2 == "M") ? 1e6 : ($2 == "G") ? 1e9 : 1; printf "%.0f", $1 * m }'
}

echo
printf '%-34s %10s %10s %10s %8s %12s\n' "file" "size" "pictures" "ours fps" "ffmpeg" "memcpy fps"
for f in "${files[@]}"; do
  name="$(basename "$f")"
  ours="$(fps_of "whole_pass/$name")"
  frames="" best=""
  if command -v ffmpeg >/dev/null; then
    for _ in 1 2 3; do
      log="$(ffmpeg -hide_banner -nostdin -benchmark -threads 1 -i "$f" -f null - 2>&1 || true)"
      frames="$(printf '%s\n' "$log" | tr '\r' '\n' | grep -Eo 'frame= *[0-9]+' | tail -1 | grep -Eo '[0-9]+')"
      rtime="$(printf '%s\n' "$log" | grep -Eo 'rtime=[0-9.]+' | tail -1 | cut -d= -f2)"
      if [ -n "$rtime" ] && { [ -z "$best" ] || awk "BEGIN { exit !($rtime < $best) }"; }; then best="$rtime"; fi
    done
  fi
  ffmpeg_fps="-"
  if [ -n "$best" ] && [ -n "$frames" ]; then ffmpeg_fps="$(awk "BEGIN { printf \"%.0f\", $frames / ($best > 0 ? $best : 1e-6) }")"; fi
  size="$(grep -E "^whole_pass/$name " "$work/bench.txt" | grep -Eo '[0-9]+ x [0-9]+' | tail -1 | tr -d ' ')"
  pictures="$(grep -E "^whole_pass/$name " "$work/bench.txt" | grep -Eo 'pictures=[0-9]+' | cut -d= -f2)"
  memcpy="$(fps_of "memcpy/${size%x*}/${size#*x}")"
  printf '%-34s %10s %10s %10s %8s %12s\n' "$name" "$size" "$pictures" "${ours:--}" "$ffmpeg_fps" "${memcpy:--}"
done
