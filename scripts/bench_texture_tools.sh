#!/usr/bin/env bash
# texlist and texrename on a texture file of 256 MB (a texture chunk and a
# DESC chunk every 64 MB among bytes that spell no identifier, as
# bench_texrenew makes it), each beside its peer: texlist beside
# `cat FILE > /dev/null`, texrename beside a durable copy (`cp` then `sync`,
# texrename being on the disk when it ends), and the piped texrenew job
# beside both.  The page cache holds the file (one read first).  Median of
# RUNS runs (default 7) by hyperfine, alternating, and each program's peak
# resident memory.
#   scripts/bench_texture_tools.sh [FOLDER]   (default: a new folder in TMPDIR)
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTS=OFF >/dev/null
cmake --build build/release -j"$(( $(nproc) < 8 ? $(nproc) : 8 ))" --target texlist texrename texrenew >/dev/null
runs="${RUNS:-7}"
command -v hyperfine >/dev/null || { echo "hyperfine is needed (Debian: hyperfine)"; exit 1; }

work="${1:-$(mktemp -d "${TMPDIR:-/tmp}/texture-bench.XXXXXX")}"
[ -n "${1:-}" ] || trap 'rm -rf "$work"' EXIT
big="$work/big.tex"
python3 - "$big" <<'PY'
import os, struct, sys
size = 256 << 20
chunks = 4
# random bytes with every letter moved out of the alphabet: no identifier
# by chance
table = bytes((b ^ 0x80) if (0x41 <= b <= 0x5A or 0x61 <= b <= 0x7A) else b for b in range(256))
stretch = size // chunks
with open(sys.argv[1], "wb") as f:
    head = b"FORM" + b"\0" * 4 + b"TEXRVER1" + b"\0" * 4
    f.write(head)
    written = len(head)
    for c in range(chunks):
        chunk = b"TXT4" + struct.pack(">I", 206) + bytes(range(200)) + b"\x05stone"
        chunk += b"DESC" + struct.pack(">I", 24) + b"surface PRP" + b"\0" * 13
        f.write(chunk)
        written += len(chunk)
        end = min(size, (c + 1) * stretch)
        while written < end:
            n = min(1 << 24, end - written)
            f.write(os.urandom(n).translate(table))
            written += n
    f.seek(4); f.write(struct.pack(">I", size - 8))
    f.seek(16); f.write(struct.pack(">I", size - 20))
PY
cat "$big" > /dev/null
bin=build/release/tools
out="$work/out.tex"
keys="$work/keys"
printf '%s\n%s\nn\ngranite\nslate\nbasalt\nmarble\nn' "$big" "$out" > "$keys"

hyperfine -N --runs "$runs" --warmup 1 --export-json "$work/list.json" \
  -n 'cat FILE > /dev/null' "sh -c 'cat $big > /dev/null'" \
  -n 'texlist FILE' "sh -c '$bin/texlist $big > /dev/null'" >/dev/null
hyperfine -N --runs "$runs" --warmup 1 --export-json "$work/rename.json" --prepare "rm -f $out" \
  -n 'cp FILE OUT; sync' "sh -c 'cp $big $out && sync'" \
  -n 'texrename FILE OUT NAME...' "$bin/texrename $big $out granite slate basalt marble" \
  -n 'texrenew < keys' "sh -c 'build/release/texrenew < $keys > /dev/null'" >/dev/null

python3 - "$work/list.json" "$work/rename.json" <<'PY'
import json, sys
for path in sys.argv[1:]:
    results = json.load(open(path))["results"]
    peer = results[0]["median"]
    for r in results:
        print(f"{r['command']:<30} {r['median'] * 1000:8.1f} ms  {r['median'] / peer:5.2f}x")
    print()
PY
peak() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -1; }
echo "peak resident memory (KB), file of $(( $(stat -c %s "$big") / 1024 )) KB:"
echo "  texlist    $(peak "$bin/texlist" "$big")"
rm -f "$out"
echo "  texrename  $(peak "$bin/texrename" "$big" "$out" granite slate basalt marble)"
echo "  cat        $(peak cat "$big")"
