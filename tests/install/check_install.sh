#!/usr/bin/env bash
# Installs the build into a staging folder (DESTDIR) and checks what is
# there: exactly the expected files, programs that run from their new place,
# manual pages that render without a warning, a desktop entry that
# validates and names the installed player.
#   check_install.sh BUILD_DIR "PROGRAM;..." "PROGRAM WITH --help;..."
set -uo pipefail
build="$1"
IFS=';' read -r -a programs <<<"$2"
IFS=';' read -r -a with_help <<<"$3"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
missing_tools=()

if ! DESTDIR="$stage/root" cmake --install "$build" --prefix /usr >"$stage/install.log" 2>&1; then
  cat "$stage/install.log"
  echo "FAIL: cmake --install"
  exit 1
fi
root="$stage/root"

# exactly these files, nothing else (no test programs, no libraries)
expected=(usr/share/applications/cinerun.desktop usr/share/thumbnailers/cinerun.thumbnailer
          usr/share/doc/cinerun/README.md usr/share/doc/cinerun/copyright usr/share/doc/cinerun/changelog.gz)
for p in "${programs[@]}"; do expected+=("usr/bin/$p" "usr/share/man/man1/$p.1.gz"); done
diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$root" && find . -type f -printf '%P\n' | sort) >"$stage/files.diff" ||
  fail "installed files differ from the expected ones (< expected, > installed):$(echo; cat "$stage/files.diff")"

for p in "${programs[@]}"; do
  [ -x "$root/usr/bin/$p" ] || fail "usr/bin/$p is not an executable"
  # the window's library is loaded when a window opens, never at start
  if command -v readelf >/dev/null && readelf -d "$root/usr/bin/$p" | grep -q 'NEEDED.*libSDL2'; then
    fail "$p links libSDL2 at start"
  fi
done

# --help: usage on standard output, nothing on standard error, status 0;
# --version: one line, the program and the project's version (and, for
# the two programs, their banner's own in brackets)
for p in "${with_help[@]}"; do
  out="$("$root/usr/bin/$p" --help 2>"$stage/err")"; status=$?
  [ $status -eq 0 ] || fail "$p --help exits with $status"
  [ -s "$stage/err" ] && fail "$p --help writes to standard error: $(cat "$stage/err")"
  [[ "$out" == Usage:* ]] || fail "$p --help does not begin with Usage: ($out)"
  out="$("$root/usr/bin/$p" --version 2>"$stage/err")"; status=$?
  [ $status -eq 0 ] || fail "$p --version exits with $status"
  [[ "$out" =~ ^$p\ $version(\ \(.+\))?$ ]] || fail "$p --version says '$out', the project is $version"
done

# the installed programs run from their new place: a sample from the
# installed sample maker, played to its first Esc by the installed player
if [ -x "$root/usr/bin/flcsample" ] && [ -x "$root/usr/bin/Cinerun" ]; then
  "$root/usr/bin/flcsample" "$stage/samples" 64x40 >/dev/null || fail "installed flcsample cannot write a sample"
  out="$(printf '\033' | env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/Cinerun" "$stage/samples/sample-64x40.flc" 2>/dev/null)"
  status=$?
  [ $status -eq 0 ] || fail "installed Cinerun ends with $status on the sample"
  grep -q '^frame width = 64$' <<<"$out" || fail "installed Cinerun prints no header summary: $out"
fi

# manual pages: each renders with warnings on and names its program
if command -v man >/dev/null; then
  for p in "${programs[@]}"; do
    page="$root/usr/share/man/man1/$p.1.gz"
    [ -f "$page" ] || continue
    text="$(LC_ALL=C.UTF-8 MANWIDTH=80 MANOPT= man --warnings -l "$page" 2>"$stage/err")"; status=$?
    [ $status -eq 0 ] || fail "man -l $p.1.gz exits with $status"
    [ -s "$stage/err" ] && fail "man --warnings on $p.1.gz: $(cat "$stage/err")"
    grep -Eq "^ +$p +- " <<<"$text" || fail "$p.1.gz has no NAME line for $p"
    zcat "$page" | head -1 | grep -q "\"cinerun $version\"" || fail "$p.1.gz is not of version $version: $(zcat "$page" | head -1)"
    for section in SYNOPSIS DESCRIPTION "EXIT STATUS" EXAMPLES; do
      grep -q "^$section" <<<"$text" || fail "$p.1.gz has no $section section"
    done
  done
else
  missing_tools+=(man)
fi

# `cinerun`: a link to the player that runs as it, and one to its page
[ "$(readlink "$root/usr/bin/cinerun")" = Cinerun ] || fail "usr/bin/cinerun is not a link to Cinerun"
[ "$(readlink "$root/usr/share/man/man1/cinerun.1.gz")" = Cinerun.1.gz ] ||
  fail "usr/share/man/man1/cinerun.1.gz is not a link to Cinerun.1.gz"
out="$("$root/usr/bin/cinerun" --version 2>&1)" || fail "cinerun --version exits with $?"
[[ "$out" == "Cinerun $version"* ]] || fail "cinerun --version says '$out'"
links="$(cd "$root" && find . -type l -printf '%P\n' | sort | tr '\n' ' ')"
[ "$links" = "usr/bin/cinerun usr/share/man/man1/cinerun.1.gz " ] || fail "installed links: $links"

desktop="$root/usr/share/applications/cinerun.desktop"
if command -v desktop-file-validate >/dev/null; then
  out="$(desktop-file-validate "$desktop" 2>&1)" || fail "desktop-file-validate: $out"
  [ -n "$out" ] && fail "desktop-file-validate has remarks: $out"
else
  missing_tools+=(desktop-file-validate)
fi
grep -qx 'MimeType=video/x-flic;' "$desktop" || fail "the desktop entry opens no video/x-flic"
exec_program="$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")"
[ -x "$root/usr/bin/$exec_program" ] || fail "the desktop entry runs '$exec_program', which is not installed"

# the thumbnailer entry runs an installed tool, which writes the PNG asked for
thumbnailer="$root/usr/share/thumbnailers/cinerun.thumbnailer"
grep -qx 'MimeType=video/x-flic;' "$thumbnailer" || fail "the thumbnailer entry is for no video/x-flic"
exec_line="$(sed -n 's/^Exec=//p' "$thumbnailer")"
[ -x "$root/usr/bin/${exec_line%% *}" ] || fail "the thumbnailer runs '${exec_line%% *}', which is not installed"
if [ -f "$stage/samples/sample-64x40.flc" ]; then
  command="${exec_line//%i/$stage/samples/sample-64x40.flc}"
  command="${command//%o/$stage/thumbnail.png}"
  command="${command//%s/32}"
  PATH="$root/usr/bin:$PATH" bash -c "$command" >/dev/null 2>&1 || fail "the thumbnailer's Exec line fails: $command"
  [ -f "$stage/thumbnail.png" ] || fail "the thumbnailer's Exec line writes no PNG"
fi

if [ $failures -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
if [ ${#missing_tools[@]} -gt 0 ]; then
  echo "not checked, for want of: ${missing_tools[*]} (scripts/setup.sh test installs them)"
  exit 77
fi
echo "installed: ${#expected[@]} files checked"
