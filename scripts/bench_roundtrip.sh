#!/usr/bin/env bash
# The round trips a user makes, for every real corpus file (or the files
# given), beside the originals:
#   frames   flcframes --indexed FILE DIR/, flcmake OUT DIR/ untouched
#   edited   the same, after one picture in the middle is saved as an editor
#            saves it (RGB) with a 16 x 16 square painted in a colour it has
#   gif      flcexport FILE x.gif --aspect=1:1, flcmake OUT x.gif
#   webp     flcexport FILE x.webp --aspect=1:1, flcmake OUT x.webp
# For each: the sizes (edited against frames), the frames and the delay that
# came back from the GIF and the WebP against the original's (frames in its
# header, a ring frame not counted), and the times of flcmake.  OUT is a
# .fli for a .fli original.
#   scripts/bench_roundtrip.sh [FILE ...]
# BUILD=folder uses tools already built there instead of building build/bench.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/bench_tools.sh
bench_tools flcmake flcframes flcexport
flcframes="$BUILD/tools/flcframes"
flcmake="$BUILD/tools/flcmake"
flcexport="$BUILD/tools/flcexport"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

corpus_files "$@"

# A palette PNG as an editor saves it after a small change: RGB, with a
# 16 x 16 square in the middle painted in a colour the picture has, not the
# one in the middle.
cat >"$work/edit.py" <<'EOF'
import struct, sys, zlib
def chunks(data):
    at = 8
    while at < len(data):
        n, = struct.unpack('>I', data[at:at + 4])
        yield data[at + 4:at + 8], data[at + 8:at + 8 + n]
        at += 12 + n
data = open(sys.argv[1], 'rb').read()
idat = b''; plte = b''
for kind, body in chunks(data):
    if kind == b'IHDR': w, h, depth, ctype, _, _, lace = struct.unpack('>IIBBBBB', body)
    elif kind == b'PLTE': plte = body
    elif kind == b'IDAT': idat += body
assert depth == 8 and ctype == 3 and lace == 0, 'an 8-bit palette PNG'
raw = zlib.decompress(idat)
rows, prev = [], bytearray(w)
for y in range(h):
    f = raw[y * (w + 1)]; line = bytearray(raw[y * (w + 1) + 1:(y + 1) * (w + 1)])
    for x in range(w):
        a = line[x - 1] if x else 0; b = prev[x]; c = prev[x - 1] if x else 0
        if f == 1: line[x] = (line[x] + a) & 255
        elif f == 2: line[x] = (line[x] + b) & 255
        elif f == 3: line[x] = (line[x] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c; pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    rows.append(line); prev = line
middle = rows[h // 2][w // 2]
paint = next((p for r in rows for p in r if p != middle), middle)
for y in range(max(0, h // 2 - 8), min(h, h // 2 + 8)):
    for x in range(max(0, w // 2 - 8), min(w, w // 2 + 8)): rows[y][x] = paint
plte = plte + bytes(768 - len(plte))
out = b''.join(b'\0' + b''.join(plte[3 * i:3 * i + 3] for i in r) for r in rows)
def chunk(kind, body): return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
open(sys.argv[1], 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0))
                              + chunk(b'IDAT', zlib.compress(out, 6)) + chunk(b'IEND', b''))
EOF

# ms a frame of a file: its speed field in its own unit
ms_of() {
  if [ "$(u16 "$1" 4)" = 44817 ]; then awk -v s="$(u32 "$1" 16)" 'BEGIN { printf "%.3f", s * 1000 / 70 }'
  else echo "$(u32 "$1" 16)"; fi
}
# flcmake's run: seconds, then the line it printed
timed_make() {
  local start end
  start=$(date +%s.%N)
  "$flcmake" "$@" >"$work/line" 2>"$work/err" || { echo "fail"; return; }
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }'
}

printf '%-32s %8s | %8s %5s | %8s %6s | %5s %8s | %5s %8s | %5s %8s %5s | %s\n' \
  file original frames s edited ratio frames ms gif ms webp ms s_gif warnings
total_orig=0; total_frames=0; total_edited=0; worst=0; worst_name=-; count=0; timing_ok=0; timing_n=0
for f in "${files[@]}"; do
  name="$(basename "$f")"
  rm -rf "$work/a" "$work/e" "$work"/out.* "$work"/x.*
  orig=$(stat -c %s "$f")
  ext=flc; [ "$(u16 "$f" 4)" = 44817 ] && ext=fli
  want=$(ms_of "$f")
  from_disk=""
  "$flcframes" "$f" "$work/a/" --indexed >/dev/null 2>&1 || from_disk=-d
  if [ -n "$from_disk" ] && ! "$flcframes" "$f" "$work/a/" --indexed -d >/dev/null 2>&1; then
    printf '%-32s %8s | flcframes fails\n' "$name" "$orig"; continue
  fi
  t_frames=$(timed_make "$work/out.$ext" "$work/a/")
  [ "$t_frames" = fail ] && { printf '%-32s %8s | flcmake fails: %s\n' "$name" "$orig" "$(head -1 "$work/err")"; continue; }
  frames=$(stat -c %s "$work/out.$ext")
  cp -r "$work/a" "$work/e"
  pics=("$work"/e/[0-9]*.png)
  python3 "$work/edit.py" "${pics[$(( ${#pics[@]} / 2 ))]}"
  "$flcmake" "$work/edited.$ext" "$work/e/" >/dev/null 2>&1 || true
  edited=$(stat -c %s "$work/edited.$ext" 2>/dev/null || echo 0)
  ratio=$(awk -v a="$edited" -v b="$frames" 'BEGIN { printf "%.3f", a / b }')
  gp=- gm=- wp=- wm=- tg=- warn=""
  if "$flcexport" "$f" "$work/x.gif" --aspect=1:1 $from_disk >/dev/null 2>&1; then
    tg=$(timed_make "$work/out-gif.$ext" "$work/x.gif")
    if [ "$tg" != fail ]; then
      gp=$(u16 "$work/out-gif.$ext" 6)
      gm=$(ms_of "$work/out-gif.$ext"); warn+=$(grep -c warning "$work/err" || true)
    fi
  fi
  if "$flcexport" "$f" "$work/x.webp" --aspect=1:1 $from_disk >/dev/null 2>&1; then
    if [ "$(timed_make "$work/out-webp.$ext" "$work/x.webp")" != fail ]; then
      wp=$(u16 "$work/out-webp.$ext" 6)
      wm=$(ms_of "$work/out-webp.$ext")
    fi
  fi
  for got in "$gm" "$wm"; do
    timing_n=$((timing_n + 1))
    [ "$got" != - ] && awk -v a="$got" -v b="$want" 'BEGIN { exit !((a - b) <= 1 && (b - a) <= 1) }' && timing_ok=$((timing_ok + 1))
  done
  printf '%-32s %8s | %8s %5s | %8s %6s | %5s %8s | %5s %8s | %5s %8s %5s | %s\n' \
    "$name" "$orig" "$frames" "$t_frames" "$edited" "$ratio" "$(u16 "$f" 6)" "$want" "$gp" "$gm" "$wp" "$wm" "$tg" "${warn:-0}"
  count=$((count + 1))
  total_orig=$((total_orig + orig)); total_frames=$((total_frames + frames)); total_edited=$((total_edited + edited))
  if awk -v r="$ratio" -v w="$worst" 'BEGIN { exit !(r > w) }'; then worst=$ratio; worst_name=$name; fi
done
echo
echo "files: $count; GIF and WebP back with the original's delay within 1 ms: $timing_ok of $timing_n"
awk -v o="$total_orig" -v f="$total_frames" -v e="$total_edited" -v w="$worst" -v n="$worst_name" 'BEGIN {
  printf "frames round trip: %d bytes against the originals %d (%.3f); edited: %d (%.3f of untouched), worst %s (%s)\n",
         f, o, f / o, e, e / f, w, n }'
