#!/usr/bin/env bash
# cmake --install into a fresh prefix: quorrel and kamsim in bin (both answer
# --version), the manual pages in share/man (man can show them), the user's guide and
# NEWS in share/doc/quorrel, the sample quorrel.cfg and quorrel.key and the demo scenario
# in its examples/; the installed --help and guide say nothing of the source tree.
source "$(dirname "$0")/lib.sh"
: "${QUORREL_BUILD:?QUORREL_BUILD must name the build directory}"

prefix="$E2E_DIR/prefix"
cmake --install "$QUORREL_BUILD" --prefix "$prefix" >"$E2E_DIR/install.log" 2>&1 ||
  fail "cmake --install failed: $(cat "$E2E_DIR/install.log")"
for f in bin/quorrel bin/kamsim share/man/man1/quorrel.1.gz share/man/man1/kamsim.1.gz \
         share/man/man5/kamsim-scenario.5.gz share/doc/quorrel/README.md share/doc/quorrel/NEWS \
         share/doc/quorrel/examples/quorrel.cfg share/doc/quorrel/examples/quorrel.key \
         share/doc/quorrel/examples/demo.scn; do
  [ -s "$prefix/$f" ] || fail "not installed: $f"
done
[ -x "$prefix/bin/quorrel" ] && [ -x "$prefix/bin/kamsim" ] || fail "the programs are not executable"

out=$("$prefix/bin/quorrel" --version) || fail "installed quorrel --version: status $?"
[ "$out" = "Quorrel 1.00" ] || fail "installed quorrel --version said: $out"
out=$("$prefix/bin/kamsim" --version) || fail "installed kamsim --version: status $?"
[ "$out" = "kamsim (Quorrel) 1.00" ] || fail "installed kamsim --version said: $out"
"$prefix/bin/quorrel" --help >"$E2E_DIR/help" || fail "installed quorrel --help: status $?"
grep -q "^Usage: quorrel" "$E2E_DIR/help" || fail "installed quorrel --help said: $(cat "$E2E_DIR/help")"
! grep -qF "scripts/" "$E2E_DIR/help" || fail "installed quorrel --help names the source tree's scripts"
cmp -s "$prefix/share/doc/quorrel/examples/quorrel.cfg" "$QUORREL_SRC/examples/quorrel.cfg" || fail "the sample quorrel.cfg differs"
! grep -n 'scripts/\|source-tree' "$prefix/share/doc/quorrel/README.md" || fail "the installed guide names the source tree (above)"
# The pages name the documentation folder of the prefix the build was configured for.
configured=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$QUORREL_BUILD/CMakeCache.txt")
zcat "$prefix/share/man/man1/quorrel.1.gz" | grep -qF "$configured/share/doc/quorrel/examples" ||
  fail "the installed quorrel.1 does not name $configured/share/doc/quorrel/examples"

if command -v man >/dev/null; then
  for page in quorrel kamsim; do
    MANWIDTH=80 man -l "$prefix/share/man/man1/$page.1.gz" 2>/dev/null | grep -q "^NAME" ||
      fail "man -l cannot show the installed $page.1"
  done
fi
pass
