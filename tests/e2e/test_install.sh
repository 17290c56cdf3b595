#!/usr/bin/env bash
# cmake --install into a fresh prefix: quorrel and kamsim in bin (both answer
# --version), the manual pages in share/man/man1 (man can show them), the README and
# the sample quorrel.cfg and quorrel.key in share/doc/quorrel; the installed --help
# says nothing of the source tree.
source "$(dirname "$0")/lib.sh"
: "${QUORREL_BUILD:?QUORREL_BUILD must name the build directory}"

prefix="$E2E_DIR/prefix"
cmake --install "$QUORREL_BUILD" --prefix "$prefix" >"$E2E_DIR/install.log" 2>&1 ||
  fail "cmake --install failed: $(cat "$E2E_DIR/install.log")"
for f in bin/quorrel bin/kamsim share/man/man1/quorrel.1.gz share/man/man1/kamsim.1.gz \
         share/doc/quorrel/README.md share/doc/quorrel/quorrel.cfg share/doc/quorrel/quorrel.key; do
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
cmp -s "$prefix/share/doc/quorrel/quorrel.cfg" "$QUORREL_SRC/examples/quorrel.cfg" || fail "the sample quorrel.cfg differs"

if command -v man >/dev/null; then
  for page in quorrel kamsim; do
    MANWIDTH=80 man -l "$prefix/share/man/man1/$page.1.gz" 2>/dev/null | grep -q "^NAME" ||
      fail "man -l cannot show the installed $page.1"
  done
fi
pass
