#!/usr/bin/env bash
# Builds the Debian package with cpack in the build folder and reads it back
# with dpkg-deb: its fields, its files, and a Depends line that names the
# package of every shared library the programs need; then asks apt whether
# it would install.
#   check_package.sh BUILD_DIR "PROGRAM;..." hardened|plain
# (plain: a sanitizer or debug build, made without the hardening flags,
# whose programs are not checked for them)
set -uo pipefail
build="$1"
IFS=';' read -r -a programs <<<"$2"
hardening="${3:-plain}"

for tool in dpkg-deb dpkg-shlibdeps dpkg-query readelf; do
  command -v "$tool" >/dev/null || { echo "no $tool: the package is not checked (scripts/setup.sh test installs dpkg-dev)"; exit 77; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! (cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1); then
  cat "$work/cpack.log"
  echo "FAIL: cpack -G DEB"
  exit 1
fi
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { ls -l "$work/out"; echo "FAIL: not one .deb"; exit 1; }
deb="${debs[0]}"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = cinerun ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', the project's is $version"
[ "$(basename "$deb")" = "cinerun_${version}_$(field Architecture).deb" ] || fail "file name $(basename "$deb")"
[[ "$(field Maintainer)" =~ ^.+\ \<.+@.+\>$ ]] || fail "Maintainer is '$(field Maintainer)'"
[ "$(field Description | head -1)" != "" ] || fail "no description summary"
[ "$(field Description | wc -l)" -ge 3 ] || fail "no long description"
depends="$(field Depends)"

# the files: the programs, their manual pages, the desktop and thumbnailer
# entries, the README, the copyright file and the changelog
expected=(./usr/share/applications/cinerun.desktop ./usr/share/thumbnailers/cinerun.thumbnailer
          ./usr/share/doc/cinerun/README.md ./usr/share/doc/cinerun/copyright ./usr/share/doc/cinerun/changelog.gz)
for p in "${programs[@]}"; do expected+=("./usr/bin/$p" "./usr/share/man/man1/$p.1.gz"); done
# the lower-case name, a link to the player and one to its page
expected+=(./usr/bin/cinerun ./usr/share/man/man1/cinerun.1.gz)
dpkg-deb -c "$deb" | awk '$1 ~ /^l/ { print $6, $8 }' | sort >"$work/links"
printf '%s\n' "./usr/bin/cinerun Cinerun" "./usr/share/man/man1/cinerun.1.gz Cinerun.1.gz" |
  diff - "$work/links" >"$work/links.diff" || fail "package links differ (< expected, > packed):$(echo; cat "$work/links.diff")"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort >"$work/files"
diff <(printf '%s\n' "${expected[@]}" | sort) "$work/files" >"$work/files.diff" ||
  fail "package files differ (< expected, > packed):$(echo; cat "$work/files.diff")"

# every library a packed program needs comes from a package in Depends
dpkg-deb -x "$deb" "$work/root"
for p in "${programs[@]}"; do
  for lib in $(readelf -d "$work/root/usr/bin/$p" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    path="$(ldconfig -p | awk -v lib="$lib" '$1 == lib { print $NF; exit }')"
    [ -n "$path" ] || { fail "$p needs $lib, which this machine does not have"; continue; }
    owner="$(dpkg-query -S "$(readlink -f "$path")" 2>/dev/null | head -1 | cut -d: -f1)"
    [ -n "$owner" ] || owner="$(dpkg-query -S "$path" 2>/dev/null | head -1 | cut -d: -f1)"
    [ -n "$owner" ] || { fail "no package holds $path ($lib of $p)"; continue; }
    # the package names of Depends, one per line, without their versions
    sed 's/ *([^)]*)//g; s/ *| */\n/g; s/, */\n/g' <<<"$depends" | grep -Fqx "$owner" || fail "$p needs $lib of $owner, which Depends ($depends) lacks"
  done
done

# Libraries that Cinerun loads when first wanted are named by no program's
# NEEDED: their packages must be in the fields by hand or through a tool
# that links them.  SDL (the window) and libchafa (the terminal's iTerm2
# images and database) are recommended, as Cinerun plays without them;
# libpng (the snapshot key) is linked by the tools, so it is a dependency
# anyway, and a recommendation would do for Cinerun alone.
package_of() {
  local path owner
  path="$(ldconfig -p | awk -v lib="$1" '$1 == lib { print $NF; exit }')"
  [ -n "$path" ] || return 0
  owner="$(dpkg-query -S "$(readlink -f "$path")" 2>/dev/null | head -1 | cut -d: -f1)"
  [ -n "$owner" ] || owner="$(dpkg-query -S "$path" 2>/dev/null | head -1 | cut -d: -f1)"
  echo "$owner"
}
names() { sed 's/ *([^)]*)//g; s/ *| */\n/g; s/, */\n/g' <<<"$1"; }
recommends="$(field Recommends)"
for loaded in "libSDL2-2.0.so.0 Recommends" "libchafa.so.0 Recommends" "libpng16.so.16 Depends Recommends"; do
  read -r lib fields <<<"$loaded"
  owner="$(package_of "$lib")"
  [ -n "$owner" ] || continue
  listed=""
  for f in $fields; do names "$(field "$f")" | grep -Fqx "$owner" && listed=yes; done
  [ -n "$listed" ] || fail "Cinerun loads $lib of $owner, which $fields (Depends: $depends; Recommends: $recommends) lack"
done

# the packed programs: stripped, and built with the hardening flags
for p in "${programs[@]}"; do
  bin="$work/root/usr/bin/$p"
  readelf -S "$bin" | grep -q '\.symtab' && fail "$p is not stripped"
  [ "$hardening" = hardened ] || continue
  readelf -d "$bin" | grep -Eq 'BIND_NOW|FLAGS.*NOW' || fail "$p does not bind its symbols at start (-z now)"
  readelf -l "$bin" | grep -q GNU_RELRO || fail "$p has no read-only relocations (-z relro)"
  readelf -h "$bin" | grep -q 'DYN (' || fail "$p is not position-independent"
done
# the changelog's latest entry is the packed version
zcat "$work/root/usr/share/doc/cinerun/changelog.gz" 2>/dev/null | head -1 | grep -q "^cinerun ($version) " ||
  fail "the changelog's latest entry is not $version"

# lintian's verdict, where it is installed: no error and no warning
if command -v lintian >/dev/null; then
  lintian --pedantic -I "$deb" >"$work/lintian.log" 2>&1
  grep -E '^[EW]: ' "$work/lintian.log" >"$work/lintian.bad" && fail "lintian:$(echo; cat "$work/lintian.bad")"
else
  echo "lintian is not installed: its verdict is not checked (scripts/setup.sh test installs it)"
fi

# apt's own answer on whether the package installs here
if command -v apt-get >/dev/null && [ "$(id -u)" -eq 0 ]; then
  apt-get -s -q install "$deb" >"$work/apt.log" 2>&1 || fail "apt-get -s install: $(tail -5 "$work/apt.log")"
fi

if [ $failures -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "$(basename "$deb"): Depends: $depends"
