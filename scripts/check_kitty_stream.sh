#!/usr/bin/env bash
# Kitty images checked in a real kitty by screenshots against flcframes'
# pictures: for each file and each way the pixels travel (the terminal's
# stream, as over SSH, and the shared memory), Cinerun plays the file in a
# kitty on a virtual X server; the window is grabbed while it plays (is the
# picture's area ever left empty, is every grab one of the file's pictures)
# and then paused and stepped with `.` (is the grab the picture the status
# line names).  kitty's background is set to a colour no picture has
# (magenta), so that an area the images leave empty shows as such.
#
#   scripts/check_kitty_stream.sh [BUILD_DIR]   (an existing build; default build/release)
#
# CORPUS_DIR as for the tests (default ../shared/corpus).  FILES: the FLIC
# files (default: two corpus FLCs, one FLI, the build's
# 640 x 480 sample); MEDIA (default "pty shm"); PLAY_GRABS (default 20) and
# STEPS (default 8) grabs a run; SETTLE seconds after a step (default 0.5).
# A grab matches a picture where fewer than 0.5 % of its pixels differ from
# it by more than TOLERANCE (default 8) in a component; it is empty where more
# than 0.5 % of the picture's area shows the background.  The exit status is
# 1 when any grab is empty or matches no picture.
set -euo pipefail

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1200x24" bash "$0" "$@"
fi

build="$(cd "${1:-build/release}" && pwd)"
corpus="${CORPUS_DIR:-../shared/corpus}/flic"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/tools/flcsample" "$work" 640x480 >/dev/null
files="${FILES:-$corpus/flicdt__float_ne.flc $corpus/flicdt__Pacman.flc $corpus/flicdt__Bball.fli $work/sample-640x480.flc}"
[ -f "$corpus/flicdt__mobicogs.flc" ] && [ -z "${FILES:-}" ] && files="${files/flicdt__Pacman/flicdt__mobicogs}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"

cat >"$work/compare.py" <<'EOF'
# compare.py REFDIR RUNDIR TOLERANCE: one line a grab, then the run's sums.
import os, sys
from collections import Counter

def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    return int(fields[1]), int(fields[2]), data[at + 1:]

refdir, rundir, tolerance = sys.argv[1], sys.argv[2], int(sys.argv[3])
refs = sorted(n for n in os.listdir(refdir) if n.endswith(".ppm"))
rw, rh, _ = read_ppm(os.path.join(refdir, refs[0]))
TW, TH = 64, 40

# the picture's pixels at these of its reference's (columns xs, rows ys):
# the grab's pixel at the centre of each, where kitty's scaling up leaves
# the picture's own colour
def sample(w, h, data, xs, ys):
    out = bytearray()
    for y in ys:
        row = (y * 2 + 1) * h // (rh * 2) * w
        for x in xs:
            k = (row + (x * 2 + 1) * w // (rw * 2)) * 3
            out += data[k:k + 3]
    return bytes(out)

every_x, every_y = range(rw), range(rh)
thumb_x = [(i * 2 + 1) * rw // (TW * 2) for i in range(TW)]
thumb_y = [(j * 2 + 1) * rh // (TH * 2) for j in range(TH)]

def differing(a, b):
    off = 0
    for k in range(0, len(a), 3):
        if (abs(a[k] - b[k]) > tolerance or abs(a[k + 1] - b[k + 1]) > tolerance
                or abs(a[k + 2] - b[k + 2]) > tolerance):
            off += 1
    return off / (len(a) // 3)

def background_share(pixels):
    n = 0
    for k in range(0, len(pixels), 3):
        if pixels[k] > 230 and pixels[k + 1] < 25 and pixels[k + 2] > 230:
            n += 1
    return n / (len(pixels) // 3)

thumbs = {}
def thumb(name):
    if name not in thumbs:
        w, h, d = read_ppm(os.path.join(refdir, name))
        thumbs[name] = sample(w, h, d, thumb_x, thumb_y)
    return thumbs[name]

grabs = [l.split() for l in open(os.path.join(rundir, "grabs.txt")) if l.strip()]
sums = Counter()
for phase, number, name in grabs:
    w, h, data = read_ppm(os.path.join(rundir, name))
    sums[phase] += 1
    empty = background_share(sample(w, h, data, every_x, every_y))
    verdict = []
    if empty > 0.005:
        sums[phase + " empty"] += 1
        verdict.append("empty %.0f %%" % (empty * 100))
    if phase == "step":
        want = "%04d.ppm" % int(number)
        off = differing(sample(w, h, data, every_x, every_y), read_ppm(os.path.join(refdir, want))[2])
        ok = off < 0.005
        verdict.append("picture %s: %.2f %% of pixels off" % (number, off * 100))
    else:
        t = sample(w, h, data, thumb_x, thumb_y)
        best = min(refs, key=lambda r: differing(t, thumb(r)))
        off = differing(t, thumb(best))
        ok = off < 0.005
        verdict.append("nearest %s: %.2f %% off" % (best[:-4], off * 100))
    if ok:
        sums[phase + " match"] += 1
    print("  %-5s %-7s %s" % (phase, number, "; ".join(verdict)))
for phase in ("play", "step"):
    if sums[phase]:
        print("  %s: %d grabs, %d match, %d empty" % (phase, sums[phase], sums[phase + " match"], sums[phase + " empty"]))
bad = sum(sums[p] - sums[p + " match"] + sums[p + " empty"] for p in ("play", "step"))
sys.exit(1 if bad else 0)
EOF

status_number() { # sock: the picture the status line names ("" when none)
  kitty @ --to "unix:$1" get-text 2>/dev/null | sed -n 's/.* - \([0-9][0-9]*\)\/[0-9?]*.*/\1/p' | tail -1
}

# The picture's area in a run's grabs: the status line's row off, the
# largest of the grabs' areas that are not the background (so that a grab
# left empty in part or whole does not set it); where every grab is empty,
# all the rows above the status line.  Written as WxH+X+Y.
picture_area() { # rows grab...
  local rows="$1" w h
  shift
  w="$(identify -format '%w' "$1")" h="$(identify -format '%h' "$1")"
  local ph=$((h - h / rows)) g
  for g in "$@"; do
    convert "$g" -crop "x${ph}+0+0" +repage -fuzz 3% -fill black +opaque '#ff00ff' \
      -bordercolor '#ff00ff' -border 1 -format '%@\n' info: 2>/dev/null
  done | awk -F'[x+]' -v w="$w" -v h="$ph" '
    $1 * $2 > best && $1 > 8 && $2 > 8 { best = $1 * $2; area = $1 "x" $2 "+" $3 - 1 "+" $4 - 1 }
    END { print area ? area : w "x" h "+0+0" }'
}

failed=0
for file in $files; do
  [ -f "$file" ] || { echo "$file: not there, left out"; continue; }
  name="$(basename "$file")"
  ref="$work/ref-$name"
  "$build/tools/flcframes" "$file" "$ref" >/dev/null
  mogrify -format ppm "$ref"/*.png
  for medium in ${MEDIA:-pty shm}; do
    run="$work/run-$name-$medium"
    mkdir -p "$run"
    sock="$run/sock"
    kitty --config NONE -o font_size=8 -o initial_window_width=160c -o initial_window_height=50c \
      -o window_padding_width=0 -o remember_window_size=no -o background=#ff00ff -o cursor_blink_interval=0 \
      -o allow_remote_control=yes --listen-on "unix:$sock" \
      sh -c "CINERUN_SCREEN=terminal CINERUN_TERMINAL=kitty CINERUN_KITTY_MEDIUM=$medium exec '$build/Cinerun' '$file' 2>/dev/null" \
      >"$run/kitty.log" 2>&1 &
    kitty_pid=$!
    for _ in $(seq 100); do
      [ -n "$(status_number "$sock")" ] && break
      sleep 0.1
    done
    window="$(xdotool search --pid "$kitty_pid" 2>/dev/null | head -1)"
    if [ -z "$window" ]; then
      echo "$name, $medium: kitty did not start"
      kill "$kitty_pid" 2>/dev/null || true
      failed=1
      continue
    fi
    : >"$run/grabs.txt"
    sleep 1
    for i in $(seq "${PLAY_GRABS:-20}"); do
      import -window "$window" "$run/p$i.png"
      echo "play - p$i.png" >>"$run/grabs.txt"
      sleep "0.$((RANDOM % 10))"
    done
    kitty @ --to "unix:$sock" send-text ' '
    sleep "${SETTLE:-0.5}"
    for i in $(seq "${STEPS:-8}"); do
      before="$(status_number "$sock")"
      import -window "$window" "$run/s$i.png"
      after="$(status_number "$sock")"
      [ -n "$before" ] && [ "$before" = "$after" ] && echo "step $before s$i.png" >>"$run/grabs.txt"
      kitty @ --to "unix:$sock" send-text '.'
      sleep "${SETTLE:-0.5}"
    done
    kitty @ --to "unix:$sock" send-text q
    sleep 0.5
    kill "$kitty_pid" 2>/dev/null || true
    wait "$kitty_pid" 2>/dev/null || true
    area="$(picture_area 50 "$run"/[ps]*.png)"
    for g in $(awk '{ print $3 }' "$run/grabs.txt"); do
      convert "$run/$g" -crop "$area" +repage "$run/${g%.png}.ppm"
      sed -i "s/ $g\$/ ${g%.png}.ppm/" "$run/grabs.txt"
    done
    echo "$name, $medium (picture at $area):"
    python3 "$work/compare.py" "$ref" "$run" "${TOLERANCE:-8}" || failed=1
    errors="$(grep -c 'PARSE ERROR' "$run/kitty.log" || true)"
    [ "$errors" = 0 ] || { echo "  kitty's parse errors: $errors"; grep 'PARSE ERROR' "$run/kitty.log" | sort | uniq -c | head -3; }
  done
done
exit "$failed"
