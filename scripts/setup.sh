#!/usr/bin/env bash
# Installs the Debian packages of the groups named, when they are missing.
#   scripts/setup.sh [build] [test] [bench] [fuzz]     (default: build)
#     build  compilers and the libraries the programs and tools link
#     test   GoogleTest and what the tests run: a virtual X server, a terminal
#            multiplexer, ffmpeg, Pillow and GStreamer's FLIC decoder (the other
#            readers of the files we write), the man page, desktop entry and
#            package checks (lintian among them)
#     bench  Google Benchmark, ffmpeg and mpv, to compare against; hyperfine, time and a
#            virtual X server for the whole runs of bench_idle.sh; the terminal
#            emulators of bench_terminals.sh, and weston for foot
#     fuzz   clang with its fuzzing runtime (the one matching the default clang)
set -euo pipefail

declare -A group=(
  [build]="build-essential cmake pkg-config libsdl2-dev libncurses-dev libpng-dev libgif-dev libwebp-dev libchafa-dev
           zlib1g-dev libimagequant-dev"
  [test]="libgtest-dev libgmock-dev tmux xvfb xauth x11-apps xdotool ffmpeg imagemagick libsixel-bin
          desktop-file-utils man-db dpkg-dev openbox lintian python3 python3-pil gstreamer1.0-tools
          gstreamer1.0-plugins-good"
  [bench]="libbenchmark-dev ffmpeg time xvfb xauth hyperfine mpv python3 python3-pil gstreamer1.0-tools
          gstreamer1.0-plugins-good xdotool xterm mlterm kitty foot weston"
  # libclang-rt-dev follows the release's default clang, as clang itself does
  [fuzz]="clang libclang-rt-dev"
)

[ $# -gt 0 ] || set -- build
packages=()
for name in "$@"; do
  if [ -z "${group[$name]+set}" ]; then
    echo "setup.sh: no package group '$name' (build, test, bench, fuzz)" >&2
    exit 2
  fi
  read -r -a more <<<"$(echo ${group[$name]})"
  packages+=("${more[@]}")
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  # once each, in the order first asked
  readarray -t missing < <(printf '%s\n' "${missing[@]}" | awk '!seen[$0]++')
  echo "Installing (for ${*}): ${missing[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Reading the package lists (apt-get update)"
  $sudo apt-get update -qq
  # apt's own count of what comes with them, then the packages set up,
  # counted against it: on a terminal one line rewritten, in a log a line
  # each tenth
  log="$(mktemp)"
  trap 'rm -f "$log"' EXIT
  tty=0
  [ -t 1 ] && tty=1
  if ! DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q -o Dpkg::Use-Pty=0 "${missing[@]}" 2>&1 |
       tee "$log" | awk -v tty=$tty '
         / newly installed, / { total = $1 + $3; printf "%d packages to install, their dependencies included\n", total; fflush() }
         /^Setting up / {
           name = $3; sub(/:.*/, "", name); ++done
           if (tty) { printf "\r\033[K  set up %d of %d: %s", done, total, name; fflush() }
           else if (total && int(10 * done / total) > shown) { shown = int(10 * done / total); printf "  set up %d of %d\n", done, total; fflush() }
         }
         END { if (tty && done) printf "\r\033[K  set up %d packages\n", done }'; then
    tail -20 "$log"
    echo "setup.sh: apt-get install failed" >&2
    exit 1
  fi
fi
