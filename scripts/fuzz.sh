#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and the address and
# undefined-behaviour sanitizers, and runs each for SECONDS (default 60),
# seeded with the shared corpus when it is there (the texture and answer
# targets with seeds of their own, flcmake's readers with the small
# pictures in fuzz/seeds/).  Names given after SECONDS run those targets
# alone.  Exits non-zero when a target finds a crash, a sanitizer report or
# a hang.
#   scripts/fuzz.sh [SECONDS [TARGET...]]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
only=("$@")
bash scripts/setup.sh build fuzz

CC=clang CXX=clang++ cmake -S . -B build/fuzz -DFUZZ=ON -DSANITIZE=ON -DBUILD_TESTS=OFF -DBUILD_BENCH=OFF >/dev/null
cmake --build build/fuzz -j"$(( $(nproc) < 8 ? $(nproc) : 8 ))" >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:handle_abort=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TMPDIR="$work"

# target and the longest input worth trying: a frame, or a whole file
targets=(
  "fuzz_decode_frame 1048576"
  "fuzz_play_file 1048576"
  "fuzz_export_file 1048576"
  "fuzz_convert_texture 65536"
  "fuzz_flcinfo_scan 1048576"
  "fuzz_flcinfo_json 1048576"
  "fuzz_terminal_answers 4096"
  "fuzz_flcmake_png 65536"
  "fuzz_flcmake_gif 65536"
  "fuzz_flcmake_webp 65536"
)

# Seeds of the texture conversion: flags, disk room, the typed names, then a
# small texture file (header, a version 4 and a version 3 chunk, a DESC
# chunk with its marker and one without).
texture_seeds() {
  local block4 block3
  block4="$(head -c 200 /dev/zero | tr '\0' 'q')"
  block3="$(head -c 178 /dev/zero | tr '\0' 'r')"
  {
    printf '\x01\x00\x00\x02\x05stone\x04ab\x08c'
    printf 'FORM\x00\x00\x00\x00TEXRVER1\x00\x00\x00\x00'
    printf 'TXT4\x00\x00\x00\xce%s\x05brick' "$block4"
    printf 'DESC\x00\x00\x00\x00dataPRP0123456789abc'
    printf 'txt3\x00\x00\x00\xb6%s\x03old' "$block3"
    printf 'desc\x00\x00\x00\x00no marker'
  } >"$1/two-chunks"
  {
    printf '\x02\x01\x10\x01\x00'
    printf 'FORM\x00\x00\x00\x00TEXRVER1\x00\x00\x00\x00'
    printf 'TXT2\x00\x00\x00\xa2%s\x00\x00' "$(head -c 160 /dev/zero | tr '\0' 's')"
  } >"$1/full-disk"
}

# Seeds of the terminal's answers: each kind whole, a kitty error, the
# cells' pixels too large, keys among them, and answers that never end.
answer_seeds() {
  printf '\x01\x1b_Gi=31;OK\x1b\\\x1b_Gi=32;OK\x1b\\\x1bP1$r0;48:2::1:2:3m\x1b\\\x1b[6;20;10t\x1b[?62;4;22c' >"$1/all"
  printf '\x07x\x1b_Gi=31;ENOENT:no;OK\x1b\\q\x1b[A\x1b[6;2147483647;2147483647t\x1bP0$r\x1b\\' >"$1/hostile"
  printf '\x03\x1bP\x1b_Gi=31;OK and then\x1b[?62;' >"$1/unended"
}

status=0
for entry in "${targets[@]}"; do
  read -r name max_len <<<"$entry"
  if [ "${#only[@]}" -gt 0 ] && [[ " ${only[*]} " != *" $name "* ]]; then continue; fi
  corpus="$work/$name-corpus"
  mkdir -p "$corpus" "$work/$name-artifacts"
  if [ "$name" = fuzz_convert_texture ]; then
    texture_seeds "$corpus"
  elif [ "$name" = fuzz_terminal_answers ]; then
    answer_seeds "$corpus"
  elif [[ "$name" == fuzz_flcmake_* ]]; then
    # flcmake's readers start from the tiny pictures kept beside the targets
    cp fuzz/seeds/"${name#fuzz_}"/* "$corpus/"
  else
    for folder in "${CORPUS_DIR:-../shared/corpus}"/flic "${CORPUS_DIR:-../shared/corpus}"/fuzzed; do
      if [ -d "$folder" ]; then
        find "$folder" -maxdepth 1 -type f ! -name '*.md' -exec cp {} "$corpus/" \;
      fi
    done
    # the reports' input starts with the length of the file's name: 0, then
    # the file; and one name of escapes and bytes that are not UTF-8
    if [ "$name" = fuzz_flcinfo_json ]; then
      for seed in "$corpus"/*; do
        [ -f "$seed" ] || continue
        { printf '\x00'; cat "$seed"; } >"$seed.0" && rm "$seed"
      done
      printf '\x0c\x1b]2;x\a\377\376\n\\"q\x9b' >"$corpus/name-only"
    fi
  fi
  echo "fuzzing $name for ${seconds}s"
  if ! "build/fuzz/fuzz/$name" "$corpus" -max_total_time="$seconds" -max_len="$max_len" \
      -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 \
      -artifact_prefix="$work/$name-artifacts/" >"$work/$name.log" 2>&1; then
    echo "$name FAILED; the end of its log:"
    tail -n 60 "$work/$name.log"
    for artifact in "$work/$name-artifacts"/*; do
      [ -f "$artifact" ] && echo "input: $(basename "$artifact") ($(stat -c %s "$artifact") bytes)"
    done
    status=1
  else
    grep -E '^(stat::number_of_executed_units|Done )' "$work/$name.log" | sed "s/^/  /" || true
  fi
done
exit "$status"
