#!/usr/bin/env bash
# The README and the manual page keep up with the program: every colour target and
# colour name that the configuration reader knows is in both, and every package that
# scripts/deps.sh installs is in the README's list.
source "$(dirname "$0")/lib.sh"
readme="$QUORREL_SRC/README.md"
manpage=$(MANWIDTH=200 man -l "$QUORREL_SRC/man/quorrel.1" 2>/dev/null || cat "$QUORREL_SRC/man/quorrel.1")

config="$QUORREL_SRC/src/app/config.cpp"
targets=$(sed -n '/COLOR_TARGETS\[\] = {/,/^};/p' "$config" | grep -o '{"[A-Z]*"' | tr -d '{"')
names=$(sed -n '/COLOR_NAMES\[\] = {/,/^};/p' "$config" | grep -o '{"[A-Z]*"' | tr -d '{"')
[ "$(echo "$targets" | wc -w)" = 32 ] || fail "read $(echo "$targets" | wc -w) colour targets off config.cpp"
[ "$(echo "$names" | wc -w)" = 16 ] || fail "read $(echo "$names" | wc -w) colour names off config.cpp"
for word in $targets $names; do
  grep -qw -- "$word" "$readme" || fail "the README does not name the colour word $word"
  grep -qw -- "$word" <<<"$manpage" || fail "the manual page does not name the colour word $word"
done

packages=$(sed -n '/^\(BUILD_\)\?PACKAGES=(/,/)/p' "$QUORREL_SRC/scripts/deps.sh" |
  sed 's/^\(BUILD_\)\?PACKAGES=(//; s/)//' | tr -s ' \n' '\n' | grep .)
[ -n "$packages" ] || fail "read no packages off scripts/deps.sh"
list=$(sed -n '/^Both scripts install what they need/,/^$/p' "$readme")
for p in $packages; do
  grep -qw -- "$p" <<<"$list" || fail "the README's package list lacks $p, which scripts/deps.sh installs"
done
pass
