# Sourced by the benchmark scripts that run the built tools over the corpus.
#   bench_tools TARGET ...   builds them in build/bench (Release) unless
#                            BUILD names a folder where they are built already;
#                            sets BUILD
#   corpus_files FILE ...    the files given, else every FLC and FLI file of
#                            the corpus, in the array `files`; exits 0 with a
#                            word when there are none
#   u16 FILE OFFSET, u32 FILE OFFSET   a little-endian header field

bench_tools() {
  if [ -z "${BUILD:-}" ]; then
    bash scripts/setup.sh
    cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTS=OFF -DBUILD_BENCH=OFF >/dev/null
    cmake --build build/bench -j"$(( $(nproc) < 8 ? $(nproc) : 8 ))" --target "$@" >/dev/null
    BUILD=build/bench
  fi
}

corpus_files() {
  local corpus="${CORPUS_DIR:-../shared/corpus}/flic"
  files=("$@")
  if [ ${#files[@]} -eq 0 ] && [ -d "$corpus" ]; then
    while IFS= read -r f; do files+=("$f"); done < <(ls "$corpus"/* | grep -iE '\.(flc|fli)$')
  fi
  [ ${#files[@]} -gt 0 ] || { echo "no files (no corpus at $corpus)"; exit 0; }
}

u16() { od -An -tu2 -j "$2" -N2 "$1" | tr -d ' '; }
u32() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }
