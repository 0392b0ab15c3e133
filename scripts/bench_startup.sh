#!/usr/bin/env bash
# Start-up of the programs as a user meets it, whole processes timed with
# hyperfine in one run: the libraries each loads, Cinerun and flcframes
# failing on a missing file beside /bin/true and an empty C++ program (the
# ratio to /bin/true printed), and `flcframes FILE -` (every picture decoded, none
# written) on the five largest corpus files beside ffmpeg decoding the same
# file single-threaded.  Then, under a virtual X server, the time from Esc
# to the end of a run whose pictures are 5 seconds apart.
#   scripts/bench_startup.sh [FILE ...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh build bench test
command -v hyperfine >/dev/null || { sudo=""; [ "$(id -u)" -ne 0 ] && sudo=sudo; $sudo apt-get install -y -qq hyperfine >/dev/null; }
cmake -S . -B build/rel -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTS=OFF -DBUILD_BENCH=OFF >/dev/null
cmake --build build/rel -j"$(( $(nproc) < 4 ? $(nproc) : 4 ))" --target Cinerun flcframes flcsample >/dev/null
cinerun=build/rel/Cinerun
flcframes=build/rel/tools/flcframes

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Every library is mapped and relocated before main(): the count, as ldd
# lists them (the vDSO and the loader included), says most of the cost.
echo "== libraries loaded at start"
for p in "$cinerun" "$flcframes"; do
  printf '%-28s %3d  %s\n' "$(basename "$p")" "$(ldd "$p" | wc -l)" \
    "$(readelf -d "$p" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')"
done

# The floor for any C++ program linked as ours are: one that does nothing
# but link libstdc++, with the same hardening (relocations bound at start),
# whose time is nearly all the loader relocating libstdc++.
printf 'int main() { return 0; }\n' >"$work/empty.cpp"
c++ -O2 -fPIE -pie -Wl,-z,relro -Wl,-z,now -Wl,--no-as-needed "$work/empty.cpp" -o "$work/empty-c++"

echo "== start-up on a missing file"
hyperfine -N --warmup 20 --min-runs 300 --export-json "$work/start.json" \
  "/bin/true" "$work/empty-c++" "$cinerun $work/missing.flc" "$flcframes $work/missing.flc -" -i 2>&1 |
  grep -Ev '^ *$'
python3 - "$work/start.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
base = r[0]["mean"]
names = ["/bin/true", "empty C++ program", "Cinerun", "flcframes"]
print(f"{'':20s} {'ms':>7s} {'x /bin/true':>12s}")
for name, x in zip(names, r):
    print(f"{name:20s} {x['mean'] * 1e3:7.3f} {x['mean'] / base:12.2f}")
PY

files=("$@")
corpus="${CORPUS_DIR:-../shared/corpus}"
if [ ${#files[@]} -eq 0 ] && [ -d "$corpus/flic" ]; then
  readarray -t files < <(find "$corpus/flic" -maxdepth 1 -type f ! -name '*.md' -printf '%s\t%p\n' |
                           sort -rn | head -5 | cut -f2-)
fi
if [ ${#files[@]} -gt 0 ]; then
  echo "== flcframes FILE - beside ffmpeg -threads 1"
  printf '%-34s %10s %10s %7s\n' file "ours ms" "ffmpeg ms" ratio
  for f in "${files[@]}"; do
    hyperfine -N --warmup 2 --min-runs 10 --export-json "$work/h.json" \
      "$flcframes $f -" "ffmpeg -v error -threads 1 -i $f -f null -" >/dev/null 2>&1
    python3 - "$work/h.json" "$(basename "$f")" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
ours, theirs = r[0]["mean"] * 1e3, r[1]["mean"] * 1e3
print(f"{sys.argv[2]:34s} {ours:10.2f} {theirs:10.2f} {ours / theirs:7.3f}")
PY
  done
fi

# Esc against a wait of 5 seconds: the run's end measured from the moment
# xdotool returned (the tests cover the close button the same way)
if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
  echo "== Esc to exit, pictures 5 s apart (Xvfb)"
  build/rel/tools/flcsample "$work" 64x40 >/dev/null
  python3 - "$work/sample-64x40.flc" "$work/slow.flc" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
struct.pack_into("<I", data, 16, 5000)  # speed: 5000 ms, 90 ticks
open(sys.argv[2], "wb").write(data)
PY
  cat >"$work/esc.sh" <<EOS
#!/usr/bin/env bash
for run in 1 2 3 4 5; do
  sleep 100 | "$PWD/$cinerun" "$work/slow.flc" >/dev/null 2>&1 &
  pid=\$!
  id=""
  for i in \$(seq 50); do id="\$(xdotool search --name 'Cinerun - ' 2>/dev/null | head -1)"; [ -n "\$id" ] && break; sleep 0.1; done
  sleep 0.7
  xdotool key --window "\$id" Escape
  t0=\$(date +%s%N)
  while pgrep -P \$\$ -x Cinerun >/dev/null; do sleep 0.002; done
  t1=\$(date +%s%N)
  echo "Esc: \$(( (t1 - t0) / 1000000 )) ms"
  wait \$pid 2>/dev/null || true
done
EOS
  chmod +x "$work/esc.sh"
  xvfb-run -a -s "-screen 0 1280x1024x24" "$work/esc.sh"
fi
