#!/usr/bin/env bash
# Re-makes the corpus (flcframes --indexed takes each real file's pictures
# out, flcmake makes them again with the original's speed; FLI originals
# also as .flc) and reads every file made with the other decoders this
# machine has (tests/support/flic_readers.py: ffmpeg, Pillow, flxdec).
# Reports per reader the files read whole and the pictures exact, and our
# size against the originals', per kind of file made.
#   scripts/bench_flic_readers.sh [FILE ...]
# BUILD=folder uses tools already built there instead of building build/bench.
# ORIGINALS=1 reads the originals too, for comparison.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/bench_tools.sh
bench_tools flcmake flcframes
flcframes="$BUILD/tools/flcframes"
flcmake="$BUILD/tools/flcmake"
readers=tests/support/flic_readers.py

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

corpus_files "$@"


# READER-line tallies: results.tsv holds kind, reader, whole, exact
: >"$work/results.tsv"
: >"$work/sizes.tsv"
check() { # kind file expect-folder name
  "$readers" "$2" --expect "$3" | while read -r reader rest; do
    case "$rest" in
      absent) printf '%s\t%s\tabsent\t-\n' "$1" "$reader" ;;
      *)
        whole=$(sed -n 's/.*whole=\([a-z]*\).*/\1/p' <<<"$rest")
        exact=$(sed -n 's/.*exact=\([a-z-]*\).*/\1/p' <<<"$rest")
        printf '%s\t%s\t%s\t%s\n' "$1" "$reader" "$whole" "$exact"
        [ "$whole" = yes ] || echo "  $4 ($1): $reader $rest" >&2 ;;
    esac
  done >>"$work/results.tsv"
}

for f in "${files[@]}"; do
  name="$(basename "$f")"
  rm -rf "$work/a" "$work"/ours.*
  id=$(u16 "$f" 4); frames=$(u16 "$f" 6); speed=$(u32 "$f" 16)
  # status 1 with the set written: a file shorter than its header says, read
  # as far as it goes; a failed run leaves no set
  "$flcframes" "$f" "$work/a" --indexed >/dev/null 2>&1 || [ $? = 1 ] && [ -f "$work/a/timing.tsv" ] ||
    { echo "  $name: flcframes fails" >&2; continue; }
  inputs=("$work"/a/*.png)
  pics=${#inputs[@]}
  ring=--no-ring
  if [ "$pics" -gt 1 ] && [ "$pics" = $((frames + 1)) ] && cmp -s "${inputs[0]}" "${inputs[$((pics - 1))]}"; then
    ring=""
    unset 'inputs[$((pics - 1))]'
  fi
  orig=$(stat -c %s "$f")
  if [ "$id" = 44817 ]; then
    kinds="fli flc"
    [ "${ORIGINALS:-0}" = 1 ] && check "original fli" "$f" "$work/a" "$name"
  else
    kinds=flc
    [ "${ORIGINALS:-0}" = 1 ] && check "original flc" "$f" "$work/a" "$name"
  fi
  for ext in $kinds; do
    out="$work/ours.$ext"
    # the .flc of an FLI original: its speed in milliseconds
    if [ "$ext" = flc ] && [ "$id" = 44817 ]; then delay=(--ms="$(( (speed * 1000 + 35) / 70 ))"); else delay=(--speed="$speed"); fi
    if ! "$flcmake" "$out" "${inputs[@]}" "${delay[@]}" $ring >/dev/null 2>"$work/err"; then
      echo "  $name: flcmake .$ext fails: $(head -1 "$work/err")" >&2
      continue
    fi
    printf '%s\t%s\t%s\n' "$ext from $( [ "$id" = 44817 ] && echo fli || echo flc )" "$(stat -c %s "$out")" "$orig" >>"$work/sizes.tsv"
    check "ours .$ext" "$out" "$work/a" "$name"
  done
done

echo
printf '%-14s %-8s %12s %14s\n' files reader "read whole" "pictures exact"
awk -F'\t' '
  { key = $1 "\t" $2; n[key]++; if ($3 == "yes") w[key]++; if ($4 == "yes") e[key]++; if ($3 == "absent") a[key]++; order[key] = 1 }
  END {
    for (k in order) {
      split(k, p, "\t")
      if (a[k]) printf "%-14s %-8s %12s\n", p[1], p[2], "absent"
      else printf "%-14s %-8s %7d of %-3d %9d of %-3d\n", p[1], p[2], w[k], n[k], e[k], n[k]
    }
  }' "$work/results.tsv" | sort
echo
awk -F'\t' '{ ours[$1] += $2; orig[$1] += $3; n[$1]++ }
  END { for (k in n) printf "size, %-12s %3d files: %10d bytes against the originals %10d, ratio %.3f\n", k, n[k], ours[k], orig[k], ours[k] / orig[k] }' \
  "$work/sizes.tsv" | sort
