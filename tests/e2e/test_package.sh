#!/usr/bin/env bash
# The Debian package as scripts/package builds it with dpkg-buildpackage from a clean
# copy of the source: debian/ agrees with the project (version, maintainer, the build's
# packages), lintian finds no error and no warning in anything the build makes, two
# builds give the same .deb byte for byte, and the unpacked programs, manual pages and
# texts work and name nothing of the source tree.
source "$(dirname "$0")/lib.sh"
for tool in dpkg-buildpackage dpkg-deb dpkg-parsechangelog dh lintian; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/deps.sh installs it)"
done
src_dir=$QUORREL_SRC

# debian/ and the rest of the project say the same.
version=$(sed -n 's/.*QUORREL_VERSION = "\([^"]*\)".*/\1/p' "$src_dir/src/core/version.h")
[ -n "$version" ] || fail "no version in src/core/version.h"
[ "$(dpkg-parsechangelog -l "$src_dir/debian/changelog" -S Version)" = "$version" ] ||
  fail "debian/changelog's version is not $version"
control_maint=$(sed -n 's/^Maintainer: //p' "$src_dir/debian/control")
[ "$(dpkg-parsechangelog -l "$src_dir/debian/changelog" -S Maintainer)" = "$control_maint" ] ||
  fail "debian/changelog and debian/control name different maintainers"
build_deps=$(sed -n '/^Build-Depends:/,/^[A-Z]/p' "$src_dir/debian/control" | sed '$d' |
  sed 's/^Build-Depends://' | tr ',' '\n' | sed 's/[(<].*//; s/^ *//; s/ *$//' | grep . |
  grep -v '^debhelper-compat$' | sort)
deps=$(sed -n '/^BUILD_PACKAGES=(/,/)/p' "$src_dir/scripts/deps.sh" | sed 's/BUILD_PACKAGES=(//; s/)//' |
  tr -s ' \n' '\n' | grep . | grep -vx 'g++' | sort)
[ "$build_deps" = "$deps" ] ||
  fail "Build-Depends ($(echo $build_deps)) is not what scripts/deps.sh installs for the build ($(echo $deps))"
grep -q '^License: GPL-2+$' "$src_dir/debian/copyright" || fail "debian/copyright does not say GPL-2+"
cmp -s "$src_dir/COPYING" /usr/share/common-licenses/GPL-2 || fail "COPYING is not the GPL, version 2"

# The maintainer is a setting: it goes into debian/control and the changelog alike.
tree=$(QUORREL_PACKAGE_OUT="$E2E_DIR/maint" QUORREL_MAINTAINER="Ann Other <ann@example.net>" \
  bash "$src_dir/scripts/package" --tree-only) || fail "scripts/package --tree-only failed"
[ "$(sed -n 's/^Maintainer: //p' "$tree/debian/control")" = "Ann Other <ann@example.net>" ] ||
  fail "the maintainer setting did not reach debian/control"
[ "$(dpkg-parsechangelog -l "$tree/debian/changelog" -S Maintainer)" = "Ann Other <ann@example.net>" ] ||
  fail "the maintainer setting did not reach debian/changelog"
[ ! -e "$tree/build" ] || fail "the clean copy holds a build directory"

# Two builds, each in a folder of its own (the tests are left out: they have run already).
for b in one two; do
  QUORREL_PACKAGE_OUT="$E2E_DIR/$b" DEB_BUILD_OPTIONS=nocheck bash "$src_dir/scripts/package" \
    >"$E2E_DIR/$b.log" 2>&1 || fail "scripts/package ($b) failed: $(tail -20 "$E2E_DIR/$b.log")"
done
arch=$(dpkg --print-architecture)
deb="$E2E_DIR/one/quorrel_${version}_${arch}.deb"
[ -f "$deb" ] || fail "no $deb; the build made: $(ls "$E2E_DIR/one")"
[ -f "$E2E_DIR/one/quorrel_${version}.dsc" ] || fail "no source package: $(ls "$E2E_DIR/one")"
cmp "$deb" "$E2E_DIR/two/quorrel_${version}_${arch}.deb" ||
  fail "two builds of the same source gave different packages"

# lintian, with a scratch folder of its own: no error and no warning.
mkdir -p "$E2E_DIR/lintian-tmp"
TMPDIR="$E2E_DIR/lintian-tmp" lintian "$E2E_DIR/one/quorrel_${version}_${arch}.changes" \
  >"$E2E_DIR/lintian" 2>&1 || true
if grep -q '^[EW]: ' "$E2E_DIR/lintian"; then
  fail "lintian: $(grep '^[EW]: ' "$E2E_DIR/lintian")"
fi

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quorrel ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Section)" = hamradio ] || fail "Section: $(field Section)"
[ "$(field Maintainer)" = "$control_maint" ] || fail "Maintainer: $(field Maintainer)"
depends=$(field Depends)
for lib in libc6 libstdc++6 libncursesw6 libasound2; do
  [[ ",$depends" == *", $lib "* || ",$depends" == *",$lib "* ]] || fail "Depends lacks $lib: $depends"
done

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's#^\./#/#' >"$E2E_DIR/contents"
doc=/usr/share/doc/quorrel
for f in /usr/bin/quorrel /usr/bin/kamsim /usr/share/man/man1/quorrel.1.gz \
         /usr/share/man/man1/kamsim.1.gz /usr/share/man/man5/kamsim-scenario.5.gz \
         $doc/README.md.gz $doc/NEWS.gz $doc/copyright $doc/changelog.gz \
         $doc/examples/quorrel.cfg $doc/examples/quorrel.key $doc/examples/demo.scn; do
  grep -qxF "$f" "$E2E_DIR/contents" || fail "the package lacks $f: $(cat "$E2E_DIR/contents")"
done
! grep -v -e '^/usr/' -e '^/$' "$E2E_DIR/contents" | grep -q . || fail "files outside /usr: $(grep -v '^/usr/' "$E2E_DIR/contents")"

# Unpacked, the programs run, the pages show, and no installed text sends the reader
# into the source tree.
root="$E2E_DIR/root"
dpkg -x "$deb" "$root" || fail "dpkg -x failed"
v=$("$root/usr/bin/quorrel" --version) || fail "quorrel --version: status $?"
[ "$v" = "Quorrel $version" ] || fail "quorrel --version said: $v"
v=$("$root/usr/bin/kamsim" --version) || fail "kamsim --version: status $?"
[ "$v" = "kamsim (Quorrel) $version" ] || fail "kamsim --version said: $v"
texts="$E2E_DIR/texts"
mkdir -p "$texts"
"$root/usr/bin/quorrel" --help >"$texts/quorrel-help" || fail "quorrel --help: status $?"
grep -q '^Usage: quorrel' "$texts/quorrel-help" || fail "quorrel --help said: $(cat "$texts/quorrel-help")"
"$root/usr/bin/kamsim" --help >"$texts/kamsim-help" || fail "kamsim --help: status $?"
for page in man1/quorrel.1 man1/kamsim.1 man5/kamsim-scenario.5; do
  MANWIDTH=80 man -l "$root/usr/share/man/$page.gz" >"$texts/${page#*/}" 2>/dev/null ||
    fail "man cannot show the packaged $page"
  grep -q '^NAME' "$texts/${page#*/}" || fail "the packaged $page shows no NAME"
done
grep -q 'expect within' "$texts/kamsim-scenario.5" || fail "kamsim-scenario(5) lacks the scenario format"
zcat "$root$doc/README.md.gz" >"$texts/README.md"
zcat "$root$doc/NEWS.gz" >"$texts/NEWS"
grep -q '^## Using a real KAM' "$texts/README.md" || fail "the installed README is not the user's guide"
if grep -nE 'scripts/|build/|bench/|fuzz/|src/|source tree|source-tree|docs/' "$texts"/*; then
  fail "an installed text names the source tree (above)"
fi
pass
