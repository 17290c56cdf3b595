#!/usr/bin/env bash
# Bytes queued just before the end reach the KAM: twenty times in a row, with Morse off
# (so nothing holds the exit for a moment), Quorrel enters host mode, sends a command
# line, and ALT-X ends it; kamsim's log must show the line and FEND 'Q' FEND each time,
# and kamsim is back in normal mode for the next round.
source "$(dirname "$0")/lib.sh"

RUNS=20
KLOG="$E2E_DIR/kamsim.log"
printf '%s\n' "name quiet: nobody calls" > "$E2E_DIR/quiet.scn"

start_kamsim --scenario "$E2E_DIR/quiet.scn" --log "$KLOG"
dir=$(make_dir exitdrain "COM1 $KAMSIM_PTY" "MORSESPEED 0")
# A session of its own keeps the tmux server up while each round's session comes and goes.
tmux -S "$E2E_SOCK" -f "$E2E_DIR/tmux.conf" new-session -d -s keep

for run in $(seq "$RUNS"); do
  start_host_mode "$dir"
  # The line, ALT-X and the answer to the exit question in one go: the line is queued
  # right before the exit begins.
  type_text "mycall run$run"
  keys Enter M-x y
  status=$(wait_exit 15)
  [ "$status" = 0 ] || fail "round $run: exit status $status"
  wait_kamlog 1 3 count-frame "C1Amycall run$run"
  wait_kamlog "$run" 3 count-frame 'Q'
  tmux -S "$E2E_SOCK" kill-session -t main
done
[ ! -s "$E2E_DIR/kamsim.err" ] || fail "kamsim reported: $(cat "$E2E_DIR/kamsim.err")"
pass
