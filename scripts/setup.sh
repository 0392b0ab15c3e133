#!/usr/bin/env bash
# Installs the Debian packages of the groups named, when they are missing.
#   scripts/setup.sh [build] [test] [bench] [fuzz]     (default: build)
#     build  compilers and the libraries the programs and tools link
#     test   GoogleTest and what the tests run: a virtual X server, a terminal
#            multiplexer, ffmpeg, the man page, desktop entry and package checks
#     bench  Google Benchmark and ffmpeg, to compare against; time and a
#            virtual X server for the whole runs of bench_idle.sh
#     fuzz   clang with its fuzzing runtime (the one matching the default clang)
set -euo pipefail

declare -A group=(
  [build]="build-essential cmake pkg-config libsdl2-dev libncurses-dev libpng-dev libgif-dev libwebp-dev libchafa-dev libsixel-dev"
  [test]="libgtest-dev libgmock-dev tmux xvfb xauth x11-apps xdotool ffmpeg imagemagick libsixel-bin
          desktop-file-utils man-db dpkg-dev openbox"
  [bench]="libbenchmark-dev ffmpeg time xvfb xauth"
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
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi
