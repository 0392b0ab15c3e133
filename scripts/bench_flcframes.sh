#!/usr/bin/env bash
# `flcframes FILE -` (every picture decoded through the player's code, none
# written) beside `ffmpeg -threads 1 -f null` on the same file, and the
# same pass read frame by frame from disk (-d) beside it played from memory,
# whole processes timed by hyperfine in one run, for every corpus file (or
# the files given), the worst ratio to ffmpeg last.
#   scripts/bench_flcframes.sh [FILE ...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh build bench
cmake -S . -B build/rel -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTS=OFF -DBUILD_BENCH=OFF >/dev/null
cmake --build build/rel -j"$(( $(nproc) < 8 ? $(nproc) : 8 ))" --target flcframes flcinfo >/dev/null
flcframes=build/rel/tools/flcframes
runs="${RUNS:-10}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

files=("$@")
corpus="${CORPUS_DIR:-../shared/corpus}"
if [ ${#files[@]} -eq 0 ] && [ -d "$corpus/flic" ]; then
  readarray -t files < <(find "$corpus/flic" -maxdepth 1 -type f ! -name '*.md' | sort)
fi
[ ${#files[@]} -gt 0 ] || { echo "no files (set CORPUS_DIR or name them)"; exit 0; }

: >"$work/table"
for f in "${files[@]}"; do
  hyperfine -N --warmup 2 --min-runs "$runs" --export-json "$work/h.json" \
    "$flcframes $f -" "ffmpeg -v error -nostdin -threads 1 -i $f -f null -" "$flcframes $f - -d" >/dev/null 2>&1 || continue
  size="$(build/rel/tools/flcinfo "$f" 2>/dev/null | head -1 | grep -Eo '[0-9]+ x [0-9]+' | tr -d ' ' || true)"
  python3 - "$work/h.json" "$(basename "$f")" "${size:--}" >>"$work/table" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
ours, theirs, disk = (x["mean"] * 1e3 for x in r)
print(f"{sys.argv[2]:34s} {sys.argv[3]:>9s} {ours:9.2f} {theirs:10.2f} {ours / theirs:7.3f} {disk:9.2f} {ours / disk:9.3f}")
PY
done
printf '%-34s %9s %9s %10s %7s %9s %9s\n' file size "ours ms" "ffmpeg ms" ratio "-d ms" "mem/-d"
sort -k5 -n "$work/table"
