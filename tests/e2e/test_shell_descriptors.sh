#!/usr/bin/env bash
# A command run with ALT-R gets the terminal and no other descriptor of Quorrel's: not
# the simulated KAM's debug log (QUORREL_SIM_LOG), not the serial line, not the sound
# or the wake-ups. The command lists its own descriptors.
source "$(dirname "$0")/lib.sh"

dir=$(make_dir fds "COM1 sim")
start_in "$dir" env -u COMSPEC SHELL=/bin/sh QUORREL_SIM_LOG="$dir/sim.log" "$QUORREL_BIN"
wait_for "Press any key to begin....."
keys Space
wait_label " NORMAL MODE "
wait_for "cmd:" 5
[ -s "$dir/sim.log" ] || fail "the simulator's log is not written"

keys M-r
wait_for " Please enter the command now (ESC to abort)" 5
type_text "ls -l /proc/self/fd/ > fds.txt; echo done > done.txt"
keys Enter
i=0
until [ -s "$dir/done.txt" ]; do
  [ "$i" -lt 50 ] || fail "the command did not run"
  sleep 0.1; i=$((i + 1))
done
# Lines as "lrwx------ 1 user group 64 date 3 -> /path": the number and the target. Only
# 0-2 and the folder ls reads (/proc/PID/fd) may be there.
listed=$(awk '/ -> / { print $(NF - 2), $NF }' "$dir/fds.txt")
[ "$(grep -c . <<<"$listed")" -ge 4 ] || fail "no descriptors listed: $(cat "$dir/fds.txt")"
extra=$(grep -v -E '^[012] ' <<<"$listed" | grep -v -E ' /proc/[0-9]+/fd$' || true)
[ -z "$extra" ] || fail "the command inherited: $(tr '\n' ' ' <<<"$extra")"

wait_for "Press any key to return to Quorrel" 5
keys Space
wait_label " NORMAL MODE "
status=$(exit_quorrel)
[ "$status" = 0 ] || fail "exit status $status"
pass
