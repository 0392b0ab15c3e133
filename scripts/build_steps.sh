# Sourced by the scripts that build: configures and builds a folder while
# showing one line that counts (the build's own percentage), and shows the
# build's whole output only when it fails.
#   build_in FOLDER CMAKE_CONFIGURE_OPTION ...

# A terminal gets the line rewritten in place; a log gets a line each tenth.
show_progress() {
  local label="$1"
  if [ -t 1 ]; then
    awk -v label="$label" '
      match($0, /^\[ *[0-9]+%\]/) {
        pct = substr($0, RSTART + 1, RLENGTH - 3); gsub(/ /, "", pct)
        what = substr($0, RLENGTH + 2); sub(/ .*\//, " ", what)
        line = sprintf("%s: %3d%% %s", label, pct, what)
        printf "\r\033[K%s", substr(line, 1, 78); fflush()
      }
      END { printf "\r\033[K%s: done\n", label }'
  else
    awk -v label="$label" '
      match($0, /^\[ *[0-9]+%\]/) {
        pct = substr($0, RSTART + 1, RLENGTH - 3) + 0
        if (int(pct / 10) > shown) { shown = int(pct / 10); printf "%s: %d%%\n", label, pct; fflush() }
      }
      END { printf "%s: done\n", label }'
  fi
}

build_in() {
  local folder="$1"
  shift
  local log
  log="$(mktemp)"
  echo "Configuring ${folder#"$PWD"/}"
  if ! cmake -S . -B "$folder" "$@" >"$log" 2>&1; then
    cat "$log"
    rm -f "$log"
    echo "cmake could not configure $folder" >&2
    return 1
  fi
  grep -E '^CMake Warning|^-- Corpus for the tests' "$log" || true
  local jobs
  jobs="$(nproc)"
  # the progress of the build itself: make's "[ 42%]" lines
  if ! cmake --build "$folder" -j"$jobs" 2>&1 | tee "$log" | show_progress "Building ${folder#"$PWD"/}"; then
    grep -E -B2 -A12 'error|Error' "$log" | head -200
    rm -f "$log"
    echo "the build in $folder failed (cmake --build $folder shows it whole)" >&2
    return 1
  fi
  rm -f "$log"
}
