#!/usr/bin/env bash
# The Debian package as cpack builds it from this build: its name, control fields and
# dependencies, its contents, lintian's verdict (no error; every warning left is named
# in the README), and the programs unpacked into a scratch root answering --version and
# --help without a word of the source tree.
source "$(dirname "$0")/lib.sh"
: "${QUORREL_BUILD:?QUORREL_BUILD must name the build directory}"
for tool in cpack dpkg-deb dpkg-shlibdeps lintian; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/deps.sh installs it)"
done

arch=$(dpkg --print-architecture)
version=$(sed -n 's/.*QUORREL_VERSION = "\([^"]*\)".*/\1/p' "$QUORREL_SRC/src/core/version.h")
[ -n "$version" ] || fail "no version in src/core/version.h"

out="$E2E_DIR/pkg"
cpack -G DEB --config "$QUORREL_BUILD/CPackConfig.cmake" -B "$out" >"$E2E_DIR/cpack.log" 2>&1 ||
  fail "cpack failed: $(cat "$E2E_DIR/cpack.log")"
deb="$out/quorrel_${version}_${arch}.deb"
[ -f "$deb" ] || fail "no $deb; cpack made: $(ls "$out")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quorrel ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = hamradio ] || fail "Section: $(field Section)"
desc=$(field Description)
[ "$(printf '%s\n' "$desc" | wc -l)" -ge 3 ] || fail "the description has no long part: $desc"
# The dependencies are read off the programs: the libraries both link against.
depends=$(field Depends)
for lib in libc6 libstdc++6 libncursesw6 libasound2; do
  [[ ",$depends" == *", $lib "* || ",$depends" == *",$lib "* ]] || fail "Depends lacks $lib: $depends"
done

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's#^\./#/#' >"$E2E_DIR/contents"
for f in /usr/bin/quorrel /usr/bin/kamsim /usr/share/man/man1/quorrel.1.gz \
         /usr/share/man/man1/kamsim.1.gz /usr/share/doc/quorrel/README.md \
         /usr/share/doc/quorrel/quorrel.cfg /usr/share/doc/quorrel/quorrel.key \
         /usr/share/doc/quorrel/copyright /usr/share/doc/quorrel/changelog.gz; do
  grep -qxF "$f" "$E2E_DIR/contents" || fail "the package lacks $f: $(cat "$E2E_DIR/contents")"
done
! grep -v '^/usr/' "$E2E_DIR/contents" | grep -q . || fail "files outside /usr: $(grep -v '^/usr/' "$E2E_DIR/contents")"

# lintian: errors fail; a warning passes only when the README names its tag.
lintian "$deb" >"$E2E_DIR/lintian" 2>&1 || true
if grep -q '^E: ' "$E2E_DIR/lintian"; then
  fail "lintian errors: $(grep '^E: ' "$E2E_DIR/lintian")"
fi
while read -r tag; do
  grep -qF "\`$tag\`" "$QUORREL_SRC/README.md" || fail "lintian warning $tag is not named in the README"
done < <(sed -n 's/^W: quorrel: \([^ ]*\).*/\1/p' "$E2E_DIR/lintian")

# Unpacked into a scratch root, the programs run and know nothing of the source tree.
root="$E2E_DIR/root"
dpkg -x "$deb" "$root" || fail "dpkg -x failed"
v=$("$root/usr/bin/quorrel" --version) || fail "quorrel --version: status $?"
[ "$v" = "Quorrel $version" ] || fail "quorrel --version said: $v"
v=$("$root/usr/bin/kamsim" --version) || fail "kamsim --version: status $?"
[ "$v" = "kamsim (Quorrel) $version" ] || fail "kamsim --version said: $v"
"$root/usr/bin/quorrel" --help >"$E2E_DIR/help" || fail "quorrel --help: status $?"
grep -q '^Usage: quorrel' "$E2E_DIR/help" || fail "quorrel --help said: $(cat "$E2E_DIR/help")"
! grep -qF 'scripts/' "$E2E_DIR/help" || fail "the packaged --help names the source tree: $(cat "$E2E_DIR/help")"
if command -v man >/dev/null; then
  MANWIDTH=80 man -l "$root/usr/share/man/man1/quorrel.1.gz" 2>/dev/null | grep -q '^NAME' ||
    fail "man cannot show the packaged quorrel.1.gz"
fi
pass
