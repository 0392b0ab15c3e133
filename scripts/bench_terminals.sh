#!/usr/bin/env bash
# The terminal picture's CPU beside mpv's (--vo=sixel, --vo=tct) on the same
# files and the same pane: the build's 320 x 200 and 640 x 480 samples, and
# the 320 x 200 one made to never wait (speed 0), which only the terminal
# paces.  First in a pseudo-terminal of 160 x 50 cells of 10 x 20 pixels
# whose other end is read as fast as it comes (the program's own CPU, from
# wait4), kitty images among the kinds, since the pty takes any bytes;
# then, under Xvfb, in the terminal emulators that run there (xterm as a
# VT340, mlterm, kitty, and foot in a weston of its own), the program's CPU
# and the terminal's own.
#   scripts/bench_terminals.sh [BUILD_DIR]    (an existing Release build)
#   SECONDS_PLAYED=8 (default) a run; PTY_FILES="" leaves the pty runs out,
#   PTY_KINDS chooses the kinds there;
#   TERMINALS, TERMINAL_FILES choose the emulators' runs; KITTY_KINDS the
#   kinds in kitty (default "kitty kitty/file kitty/pty symbols-truecolor":
#   kitty/MEDIUM sends kitty images that way); WATCH_MINUTES=10 watches
#   each run in kitty for that long after it is measured (CPU and memory
#   every 30 s), e.g. WATCH_MINUTES=10 TERMINALS=kitty PTY_FILES=""
#   TERMINAL_FILES=sample-640x480.flc KITTY_KINDS=kitty
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-}"
if [ -z "$build" ]; then
  bash scripts/setup.sh build bench
  build=build/bench
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTS=OFF -DBUILD_BENCH=OFF >/dev/null
  cmake --build "$build" -j4 --target Cinerun flcsample >/dev/null
fi
build="$(cd "$build" && pwd)"
seconds="${SECONDS_PLAYED:-8}"
warm="${WARM_SECONDS:-2}"
columns=160 rows=50

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/tools/flcsample" "$work" 320x200 640x480 >/dev/null
cp "$work/sample-320x200.flc" "$work/never-waits-320x200.flc"
printf '\x00\x00\x00\x00' | dd of="$work/never-waits-320x200.flc" bs=1 seek=16 conv=notrunc status=none

# One run in a pseudo-terminal drained as fast as it comes; prints the CPU
# seconds a second of the program and what it wrote a second.  Cinerun ends
# on an Esc typed into the terminal, mpv on SIGINT.
cat >"$work/pty_run.py" <<'EOF'
import fcntl, os, pty, re, select, signal, struct, sys, termios, time
seconds, columns, rows = float(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
command = sys.argv[4:]
pid, master = pty.fork()
if pid == 0:
    fcntl.ioctl(1, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, columns * 10, rows * 20))
    os.execvp(command[0], command)
fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, columns * 10, rows * 20))
start, written, ended, status = time.monotonic(), 0, None, None
# pictures: each kitty image sent whole, each kitty edit (an edit in strips
# of rows, one command a strip, counted once), each sixel image
pictures, tail, strip = 0, b"", None
kitty_keys = re.compile(rb"\x1b_G([^;\x1b]*)")
def count(seen):
    global strip
    n = seen.count(b"\x1bP0;1;0q")
    for m in kitty_keys.finditer(seen):
        keys = dict(k.split(b"=", 1) for k in m.group(1).split(b",") if b"=" in k)
        if keys.get(b"a") == b"T": n += 1; strip = None
        elif keys.get(b"a") == b"f":
            at = (keys.get(b"i"), keys.get(b"x"), keys.get(b"s"), int(keys.get(b"y", b"0")))
            if strip is None or strip != at: n += 1
            strip = at[:3] + (at[3] + int(keys.get(b"v", b"0")),)
    return n
while True:
    now = time.monotonic()
    if ended is None and now - start >= seconds:
        ended = now
        if os.path.basename(command[0]) == "mpv": os.kill(pid, signal.SIGINT)
        else: os.write(master, b"\x1b")
    if ended is not None and now - ended > 5: os.kill(pid, signal.SIGKILL)
    r, _, _ = select.select([master], [], [], 0.05)
    if r:
        try: data = os.read(master, 1 << 16)
        except OSError: data = b""
        if not data: break
        written += len(data)
        # whole commands' keys only: what may be cut off waits for the next read
        seen = tail + data
        cut = max(seen.rfind(b"\x1b"), 0)
        pictures += count(seen[:cut])
        tail = seen[cut:cut + 256]
    done, st, usage = os.wait4(pid, os.WNOHANG)
    if done: status = usage; break
if status is None: _, _, status = os.wait4(pid, 0)
wall = time.monotonic() - start
print("%.3f %.1f %.1f" % ((status.ru_utime + status.ru_stime) / wall, written / wall / 1e6, pictures / wall))
EOF

# Kitty images handed out of the pty: each one is a new object in /dev/shm
# or the temporary folder, named with the program's process number, so their
# creations counted there for a number of seconds are the pictures a second.
cat >"$work/count_objects.py" <<'EOF'
import ctypes, os, select, struct, sys, time
seconds, pid = float(sys.argv[1]), sys.argv[2].encode()
libc = ctypes.CDLL(None, use_errno=True)
fd = libc.inotify_init1(os.O_NONBLOCK)
for folder in sys.argv[3:]:
    libc.inotify_add_watch(fd, folder.encode(), 0x100)  # IN_CREATE
count, end = 0, time.monotonic() + seconds
while (left := end - time.monotonic()) > 0:
    if not select.select([fd], [], [], left)[0]: continue
    data, at = os.read(fd, 1 << 16), 0
    while at < len(data):
        _, _, _, n = struct.unpack_from("iIII", data, at)
        name = data[at + 16:at + 16 + n].rstrip(b"\0")
        count += name.startswith(b"cinerun-" + pid + b"-") or name.startswith(b"tty-graphics-protocol-cinerun-" + pid + b"-")
        at += 16 + n
print("%.1f" % (count / seconds))
EOF

cinerun_env=(env -u DISPLAY -u WAYLAND_DISPLAY TERM=xterm-256color COLORTERM=truecolor CINERUN_SCREEN=terminal)
mpv_command="mpv --really-quiet --no-config --ao=null --loop=inf"
read -r -a mpv <<<"$mpv_command"

row() { printf '%-12s %-26s %-22s %8s %8s %9s %6s\n' "$@"; }
row terminal "program" "file" "CPU s/s" "term s/s" "MB/s out" "pic/s"
# (in a terminal the MB/s column says whether the program ended when told;
# pictures a second are counted for kitty and sixel images in the pty, and
# for kitty images sent out of it in a terminal)

in_pty() { # label file command...
  local label="$1" file="$2"
  shift 2
  read -r cpu mbs pictures < <(python3 "$work/pty_run.py" "$seconds" "$columns" "$rows" "$@" "$work/$file" 2>/dev/null)
  case "$label" in *kitty* | *sixels*) ;; *) pictures="-" ;; esac
  row "pty" "$label" "$file" "$cpu" "-" "$mbs" "$pictures"
}

for file in ${PTY_FILES-sample-320x200.flc sample-640x480.flc never-waits-320x200.flc}; do
  for kind in ${PTY_KINDS:-sixels kitty symbols-truecolor symbols-256}; do
    in_pty "Cinerun $kind" "$file" "${cinerun_env[@]}" CINERUN_TERMINAL="$kind" "$build/Cinerun"
  done
  [ "$file" = never-waits-320x200.flc ] && continue
  if command -v mpv >/dev/null; then
    in_pty "mpv --vo=sixel" "$file" "${mpv[@]}" --vo=sixel
    in_pty "mpv --vo=tct" "$file" "${mpv[@]}" --vo=tct
  fi
done

# In a terminal emulator on a virtual X server.  The program is started by
# the terminal's own shell (so that it has the terminal in the foreground,
# as a person's would) and writes its pid down first; its CPU and the
# terminal's are read from /proc between $warm seconds after start and
# $seconds later, so that neither start-up counts.  Then Cinerun is ended
# by an Esc typed into the terminal's window, mpv by SIGINT; in foot, whose
# compositor takes no keys from xdotool, Cinerun by SIGTERM.
cpu_ticks() { # pid: user + system clock ticks so far
  awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat" 2>/dev/null || echo ""
}
in_terminal() { # terminal-label file program-label command...
  local label="$1" file="$2" program="$3"
  shift 3
  local pidfile="$work/program.pid"
  rm -f "$pidfile"
  local run
  run="echo \$\$ >'$pidfile'; exec $* '$work/$file' 2>/dev/null"
  local terminal
  case "$label" in
  xterm) terminal=(xterm -ti vt340 -xrm 'XTerm*numColorRegisters: 256' -geometry "${columns}x${rows}" -e sh -c "$run") ;;
  mlterm) terminal=(mlterm -g "${columns}x${rows}" -e sh -c "$run") ;;
  kitty) terminal=(kitty -o "initial_window_width=${columns}c" -o "initial_window_height=${rows}c" sh -c "$run") ;;
  # the shell starts before the compositor has given the window its size
  foot) terminal=(foot --window-size-chars="${columns}x${rows}" sh -c "sleep 1; $run") ;;
  esac
  "${terminal[@]}" >/dev/null 2>&1 &
  local term_pid=$! pid="" i
  for i in $(seq 100); do
    [ -s "$pidfile" ] && { pid="$(cat "$pidfile")"; break; }
    kill -0 "$term_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$pid" ]; then
    wait "$term_pid" 2>/dev/null || true
    row "$label" "$program" "$file" "no start" "-" "-"
    return
  fi
  sleep "$warm"
  local p0 t0 w0 p1 t1 w1 pictures=-
  p0="$(cpu_ticks "$pid")" t0="$(cpu_ticks "$term_pid")" w0="$(date +%s.%N)"
  case "$program" in
  *kitty/pty*) sleep "$seconds" ;;
  *kitty*) pictures="$(python3 "$work/count_objects.py" "$seconds" "$pid" /dev/shm "${TMPDIR:-/tmp}")" ;;
  *) sleep "$seconds" ;;
  esac
  p1="$(cpu_ticks "$pid")" t1="$(cpu_ticks "$term_pid")" w1="$(date +%s.%N)"
  if [ "${WATCH_MINUTES:-0}" != 0 ] && [ "$label" = kitty ] && [ "${program%% *}" = Cinerun ]; then
    echo "  $program, $file in kitty, watched for $WATCH_MINUTES minutes:"
    watch_terminal "$pid" "$term_pid"
  fi
  if [ "${program%% *}" = Cinerun ] && [ "$label" = foot ]; then
    kill -TERM "$pid" 2>/dev/null || true
  elif [ "${program%% *}" = Cinerun ]; then
    local window
    window="$(xdotool search --pid "$term_pid" 2>/dev/null | head -1)"
    [ -n "$window" ] || window="$(xdotool search --class "$label" 2>/dev/null | head -1)"
    [ -n "$window" ] && xdotool windowfocus --sync "$window" key --window "$window" Escape 2>/dev/null
  else
    kill -INT "$pid" 2>/dev/null || true
  fi
  local ended=no
  for i in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || { ended=yes; break; }
    sleep 0.1
  done
  kill "$term_pid" 2>/dev/null || true
  wait "$term_pid" 2>/dev/null || true
  if [ -n "$p0" ] && [ -n "$p1" ] && [ -n "$t1" ]; then
    local hz; hz="$(getconf CLK_TCK)"
    row "$label" "$program" "$file" \
      "$(awk -v a="$p0" -v b="$p1" -v w0="$w0" -v w1="$w1" -v hz="$hz" 'BEGIN { printf "%.3f", (b - a) / hz / (w1 - w0) }')" \
      "$(awk -v a="$t0" -v b="$t1" -v w0="$w0" -v w1="$w1" -v hz="$hz" 'BEGIN { printf "%.3f", (b - a) / hz / (w1 - w0) }')" \
      "$([ "$ended" = yes ] && echo "-" || echo "no end")" "$pictures"
  else
    row "$label" "$program" "$file" "ended early" "-" "-"
  fi
}

# foot is a Wayland terminal: it gets a weston of its own on the X server,
# whose X11 back end gives it the seat that foot will not start without
# (weston's headless back end has none).
start_weston() {
  export XDG_RUNTIME_DIR="$work/wayland"
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
  weston --backend=x11-backend.so --socket=bench-terminals --width=1920 --height=1200 --use-pixman --no-config \
    >"$work/weston.log" 2>&1 &
  weston_pid=$!
  local i
  for i in $(seq 50); do
    [ -S "$XDG_RUNTIME_DIR/bench-terminals" ] && { export WAYLAND_DISPLAY=bench-terminals; return 0; }
    sleep 0.1
  done
  kill "$weston_pid" 2>/dev/null || true
  return 1
}

# WATCH_MINUTES=N: Cinerun and kitty watched for that long playing on,
# their CPU over each 30 seconds and their resident memory, to see that
# neither grows.
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo "-"; }
watch_terminal() { # program-pid terminal-pid
  local hz; hz="$(getconf CLK_TCK)"
  printf '  %-7s %14s %14s %16s %16s\n' "minute" "program CPU" "terminal CPU" "program RSS kB" "terminal RSS kB"
  local step p0 t0 p1 t1
  for step in $(seq $((WATCH_MINUTES * 2))); do
    p0="$(cpu_ticks "$1")" t0="$(cpu_ticks "$2")"
    sleep 30
    p1="$(cpu_ticks "$1")" t1="$(cpu_ticks "$2")"
    [ -n "$p1" ] || { echo "  the program ended"; return; }
    printf '  %-7s %14s %14s %16s %16s\n' "$(awk -v s="$step" 'BEGIN { printf "%.1f", s / 2 }')" \
      "$(awk -v a="$p0" -v b="$p1" -v hz="$hz" 'BEGIN { printf "%.3f", (b - a) / hz / 30 }')" \
      "$(awk -v a="$t0" -v b="$t1" -v hz="$hz" 'BEGIN { printf "%.3f", (b - a) / hz / 30 }')" \
      "$(rss_kb "$1")" "$(rss_kb "$2")"
  done
}

terminals() {
  for t in ${TERMINALS:-xterm mlterm kitty foot}; do
    command -v "$t" >/dev/null || { row "$t" "not installed" "" "-" "-" "-"; continue; }
    if [ "$t" = foot ]; then
      command -v weston >/dev/null || { row foot "no weston (a Wayland compositor): not measured" "" "-" "-" "-"; continue; }
      start_weston || { row foot "weston did not start: not measured" "" "-" "-" "-"; continue; }
    fi
    for file in ${TERMINAL_FILES-sample-320x200.flc sample-640x480.flc never-waits-320x200.flc}; do
      case "$t" in
      kitty) kinds="${KITTY_KINDS:-kitty kitty/file kitty/pty symbols-truecolor}" ;;
      *) kinds="sixels symbols-truecolor" ;;
      esac
      for kind in $kinds; do
        # kitty/MEDIUM: kitty images sent that way (shm, file, pty); plain
        # kitty is what the terminal's answer chooses
        local medium="${kind#*/}"
        [ "$medium" = "$kind" ] && medium=""
        in_terminal "$t" "$file" "Cinerun $kind" env CINERUN_SCREEN=terminal CINERUN_TERMINAL="${kind%%/*}" \
          ${medium:+CINERUN_KITTY_MEDIUM=$medium} "$build/Cinerun"
      done
      [ "$file" = never-waits-320x200.flc ] && continue
      command -v mpv >/dev/null || continue
      [ "$t" != kitty ] && in_terminal "$t" "$file" "mpv --vo=sixel" "$mpv_command" --vo=sixel
      in_terminal "$t" "$file" "mpv --vo=tct" "$mpv_command" --vo=tct
    done
    if [ "$t" = foot ]; then
      kill "$weston_pid" 2>/dev/null || true
      wait "$weston_pid" 2>/dev/null || true
      unset WAYLAND_DISPLAY
    fi
  done
}
if command -v xvfb-run >/dev/null; then
  # xvfb-run's shell drops exported functions: they go through a file
  declare -f terminals in_terminal cpu_ticks row start_weston watch_terminal rss_kb >"$work/functions.sh"
  export TERMINALS TERMINAL_FILES KITTY_KINDS WATCH_MINUTES work seconds warm columns rows build mpv_command
  xvfb-run -a -s "-screen 0 1920x1200x24" bash -c "source '$work/functions.sh'; terminals"
else
  echo "no xvfb-run: the terminal emulators are not measured"
fi
