#!/usr/bin/env bash
# Re-encodes every real corpus file (or the files given): flcframes --indexed
# takes its pictures out, flcmake makes a file of them again with the
# original's speed.  For each file: our size against the original's, whether
# flcframes gets the same pictures back from ours (indices and palette), the
# same number of pictures and loop time, and whether ffmpeg decodes ours to
# the same pictures.  A ring frame is made when the original ends on its
# first picture again, --no-ring otherwise.
#   scripts/bench_flcmake.sh [FILE ...]
# BUILD=folder uses tools already built there instead of building build/bench.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/bench_tools.sh
bench_tools flcmake flcframes
flcframes="$BUILD/tools/flcframes"
flcmake="$BUILD/tools/flcmake"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

corpus_files "$@"

have_ffmpeg=0
command -v ffmpeg >/dev/null && have_ffmpeg=1

# The frames ffmpeg decodes from a file, as RGB bytes, one after another.
ffmpeg_rgb() { ffmpeg -nostdin -v error -i "$1" -fps_mode passthrough -f rawvideo -pix_fmt rgb24 "$2"; }

loop_ms() { awk -F'\t' 'NR > 1 { s += $2 } END { print s + 0 }' "$1/timing.tsv"; }

printf '%-34s %9s %9s %7s %5s %6s %6s %6s\n' file original ours ratio pics same loop ffmpeg
total_orig=0; total_ours=0; not_larger=0; exact=0; count=0
for f in "${files[@]}"; do
  name="$(basename "$f")"
  count=$((count + 1))
  rm -rf "$work/a" "$work/b" "$work"/ours.* "$work"/*.rgb
  orig=$(stat -c %s "$f")
  id=$(u16 "$f" 4); frames=$(u16 "$f" 6); speed=$(u32 "$f" 16)
  ext=flc; [ "$id" = 44817 ] && ext=fli
  # status 1 with the set written: a file shorter than its header says, read
  # as far as it goes; a failed run leaves no set
  if ! { "$flcframes" "$f" "$work/a" --indexed >/dev/null 2>&1 || [ $? = 1 ] && [ -f "$work/a/timing.tsv" ]; }; then
    printf '%-34s %9s %9s %7s %5s %6s %6s %6s\n' "$name" "$orig" - - - "fail" - -
    continue
  fi
  pics=$(ls "$work/a" | grep -c '\.png$')
  inputs=("$work"/a/*.png)
  ring=--no-ring
  if [ "$pics" -gt 1 ] && [ "$pics" = $((frames + 1)) ] && cmp -s "${inputs[0]}" "${inputs[$((pics - 1))]}"; then
    ring=""
    unset 'inputs[$((pics - 1))]'
  fi
  out="$work/ours.$ext"
  if ! "$flcmake" "$out" "${inputs[@]}" --speed="$speed" $ring >/dev/null 2>"$work/err"; then
    printf '%-34s %9s %9s %7s %5s %6s %6s %6s\n' "$name" "$orig" - - "$pics" "fail" - -
    sed 's/^/    /' "$work/err"
    continue
  fi
  ours=$(stat -c %s "$out")
  "$flcframes" "$out" "$work/b" --indexed >/dev/null 2>&1 || true
  same=yes
  [ "$(ls "$work/b" 2>/dev/null | grep -c '\.png$')" = "$pics" ] || same=no
  if [ $same = yes ]; then
    for p in "$work"/a/*.png; do cmp -s "$p" "$work/b/$(basename "$p")" || { same=no; break; }; done
  fi
  loop=no; [ -f "$work/b/timing.tsv" ] && [ "$(loop_ms "$work/a")" = "$(loop_ms "$work/b")" ] && loop=yes
  ff=-
  if [ $have_ffmpeg = 1 ] && [ $same = yes ]; then
    ff=no
    if ffmpeg_rgb "$out" "$work/ours.rgb" 2>/dev/null &&
       ffmpeg -nostdin -v error -i "$work/b/%04d.png" -f rawvideo -pix_fmt rgb24 "$work/want.rgb" 2>/dev/null &&
       python3 - "$work/ours.rgb" "$work/want.rgb" <<'EOF'
import sys
got = open(sys.argv[1], 'rb').read()
want = open(sys.argv[2], 'rb').read()
sys.exit(0 if got == want else 1)
EOF
    then ff=yes; fi
  fi
  ratio=$(awk -v a="$ours" -v b="$orig" 'BEGIN { printf "%.3f", a / b }')
  printf '%-34s %9s %9s %7s %5s %6s %6s %6s\n' "$name" "$orig" "$ours" "$ratio" "$pics" "$same" "$loop" "$ff"
  total_orig=$((total_orig + orig)); total_ours=$((total_ours + ours))
  [ "$ours" -le "$orig" ] && not_larger=$((not_larger + 1))
  [ $same = yes ] && [ $loop = yes ] && exact=$((exact + 1))
done
echo
echo "files: $count; no larger than the original: $not_larger; pixel-exact with the same loop: $exact"
awk -v a="$total_ours" -v b="$total_orig" 'BEGIN { printf "total: %d bytes against %d, ratio %.3f\n", a, b, a / b }'
