#!/usr/bin/env bash
# Whole runs of Cinerun playing a 320 x 200 file at its own pace (4 ticks a
# frame) for a few seconds until an Esc comes down its standard input: CPU
# seconds per second with no display and in a window on a virtual X server
# (a desktop of 1280 x 1024 and a large one), beside mpv on the same file; then the same for a colour cycle (one
# picture, then 39 frames that each set one colour, 4 ticks apart, made
# with flcmake);
# then the terminal picture in a tmux pane (24-bit colour), symbols and
# sixels, in a pane of 80 x 24 and one of 160 x 50, Esc typed into the pane.
# Then the in-process figures of bench/bench_idle.cpp (lateness of the
# pictures, service while idle, Esc to exit, a file that never waits).
#   scripts/bench_idle.sh [BUILD_DIR]     (BUILD_DIR: an existing Release build)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-}"
if [ -z "$build" ]; then
  bash scripts/setup.sh build bench
  build=build/bench
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTS=OFF -DBUILD_BENCH=ON >/dev/null
  cmake --build "$build" -j4 --target Cinerun flcsample flcmake bench_idle >/dev/null
fi
seconds="${SECONDS_PLAYED:-5}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/tools/flcsample" "$work" 320x200 >/dev/null
file="$work/sample-320x200.flc"
# the speed field (offset 16): 220 ms, which the player turns into 4 ticks
printf '\xdc\x00\x00\x00' | dd of="$file" bs=1 seek=16 conv=notrunc status=none

# The colour cycle: palette PNGs of one picture, each after the first with
# one more entry changed, made into an animation by flcmake (each later
# frame a COLOR_256 packet of one colour and an empty delta).
python3 - "$work/cycle" <<'PY'
import os, struct, sys, zlib
out = sys.argv[1]
os.makedirs(out)
w, h = 320, 200
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
rows = b"".join(b"\0" + bytes(((x + y) // 2 + (y // 25) * 40) & 255 for x in range(w)) for y in range(h))
idat = chunk(b"IDAT", zlib.compress(rows, 9))
palette = [((i * 7) & 255, (i * 3) & 255, 255 - i) for i in range(256)]
for n in range(40):
    if n:
        r, g, b = palette[n * 6]
        palette[n * 6] = (255 - r, b, g)
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 3, 0, 0, 0)) +
           chunk(b"PLTE", bytes(c for entry in palette for c in entry)) + idat + chunk(b"IEND", b""))
    open(f"{out}/{n + 1:04d}.png", "wb").write(png)
PY
cycle="$work/cycle.flc"
"$build/tools/flcmake" "$cycle" "$work"/cycle/*.png --speed=220 >/dev/null

# CPU seconds per second of one run; the Esc after $seconds ends it.
cpu_per_second() {
  (sleep "$seconds"; printf '\033') | /usr/bin/time -f "%U %S %e" -o "$work/time" "$@" "$file" >/dev/null
  awk '{ printf "%.3f CPU s/s (user %.2f s, system %.2f s, %.2f s)\n", ($1 + $2) / $3, $1, $2, $3 }' "$work/time"
}

# The peer: mpv playing the same file for as long, ended by a timeout (the
# time's last line: the one before says that a signal ended it).
mpv_cpu_per_second() {
  timeout -s INT "$seconds" /usr/bin/time -f "%U %S %e" -o "$work/time" \
    mpv --really-quiet --no-config --ao=null --loop=inf "$@" "$file" >/dev/null 2>&1 || true
  tail -1 "$work/time" | awk '{ printf "%.3f CPU s/s (user %.2f s, system %.2f s, %.2f s)\n", ($1 + $2) / $3, $1, $2, $3 }'
}

for played in "$file 320 x 200 at 4 ticks a frame" "$cycle colour cycle, 320 x 200, one colour every 4 ticks"; do
  read -r path what <<<"$played"
  echo "Cinerun, $what, $seconds s:"
  printf '  no display: '
  env -u DISPLAY -u WAYLAND_DISPLAY bash -c "$(declare -f cpu_per_second); work='$work' file='$path' seconds='$seconds' cpu_per_second '$build/Cinerun'"
  # the window's first size is a whole multiple of the picture that leaves
  # some of the desktop free: 960 x 720 on the first, 2240 x 1680 on the second
  for desktop in 1280x1024 2560x2048; do
    printf '  window, %-9s ' "$desktop:"
    xvfb-run -a -s "-screen 0 ${desktop}x24" bash -c \
      "$(declare -f cpu_per_second); work='$work' file='$path' seconds='$seconds' cpu_per_second '$build/Cinerun'"
  done
  if command -v mpv >/dev/null; then
    printf '  mpv --vo=null: '
    env -u DISPLAY -u WAYLAND_DISPLAY bash -c "$(declare -f mpv_cpu_per_second); work='$work' file='$path' seconds='$seconds' mpv_cpu_per_second --vo=null"
    printf '  mpv --vo=x11:  '
    xvfb-run -a -s "-screen 0 1280x1024x24" bash -c \
      "$(declare -f mpv_cpu_per_second); work='$work' file='$path' seconds='$seconds' mpv_cpu_per_second --vo=x11"
  fi
done

# The same in a pane of a tmux server of its own, where the picture is drawn.
terminal_cpu_per_second() {
  local kind="$1" columns="$2" rows="$3" server="cinerun-bench-$$"
  rm -f "$work/time"
  tmux -L "$server" -f /dev/null new-session -d -x "$columns" -y "$rows" \
    "env -u DISPLAY -u WAYLAND_DISPLAY COLORTERM=truecolor CINERUN_SCREEN=terminal CINERUN_TERMINAL=$kind \
       /usr/bin/time -f '%U %S %e' -o '$work/time' '$build/Cinerun' '$file' 2>/dev/null"
  sleep "$seconds"
  tmux -L "$server" send-keys Escape 2>/dev/null || true
  for _ in $(seq 100); do [ -s "$work/time" ] && break; sleep 0.1; done
  tmux -L "$server" kill-server 2>/dev/null || true
  if [ -s "$work/time" ]; then
    awk '{ printf "%.3f CPU s/s (user %.2f s, system %.2f s, %.2f s)\n", ($1 + $2) / $3, $1, $2, $3 }' "$work/time"
  else
    echo "no figure (the run did not end)"
  fi
}

if command -v tmux >/dev/null; then
  for pane in "80 24" "160 50"; do
    read -r columns rows <<<"$pane"
    for kind in symbols sixels; do
      printf '  terminal %s x %s, %-8s ' "$columns" "$rows" "$kind:"
      terminal_cpu_per_second "$kind" "$columns" "$rows"
    done
  done
else
  echo "  terminal:   no tmux, not measured"
fi

if [ -x "$build/bench/bench_idle" ]; then
  echo
  xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bench/bench_idle"
fi
