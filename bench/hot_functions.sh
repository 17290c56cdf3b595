#!/usr/bin/env bash
# Writes cmake/hot_functions.txt: the program's own functions that run while a stream
# window shows a flood (one 64-byte flood of bench/flood_vs_picocom.sh, counted by
# callgrind). The build links them next to each other (lld's symbol ordering), so that
# a screen update after a sleep finds its code on a few pages rather than on one page
# for nearly every function it calls. Run it again after the receive, host-mode, window
# or screen-update code has changed much; a function the list no longer names is only
# placed where it would be anyway.
#
#   bench/hot_functions.sh [BUILD_DIR]     (default: the build directory next to it)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
BUILD=$(realpath "${1:-$here/../build}")
OUT=$(realpath -m "$here/../cmake/hot_functions.txt")
WORK=$(mktemp -d /tmp/quorrel-hot.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

# Mangled names, as the linker knows them.
VALGRIND_OPTS=--demangle=no CALLGRIND="$WORK/cg" RUNS=1 CHUNKS=64 PEERS=picocom \
  "$here/flood_vs_picocom.sh" "$BUILD" >"$WORK/bench.out" 2>&1 || true
flood=$WORK/cg.1 # the dump taken at the flood's end holds the flood alone
[ -s "$flood" ] || { cat "$WORK/bench.out" >&2; echo "no callgrind dump of the flood" >&2; exit 1; }

nm --defined-only "$BUILD/quorrel" | awk '$2 ~ /^[tTwW]$/ { print $3 }' | sort -u >"$WORK/defined"
# Function names appear once in full, "fn=(id) name", and by their id after that.
sed -nE 's/^c?fn=\([0-9]+\) (.+)$/\1/p' "$flood" | sort -u >"$WORK/ran"
{
  echo "# Functions a flood's screen updates run, placed together by the linker."
  echo "# Made by bench/hot_functions.sh; one mangled symbol a line."
  comm -12 "$WORK/ran" "$WORK/defined"
} >"$OUT"
echo "$(($(wc -l <"$OUT") - 2)) functions in $OUT"
