#!/usr/bin/env bash
# The terminal made 20x5 and then 80x25 again while a pop-up is up and text flows: host
# mode against the in-process simulated KAM, monitor traffic every tenth of a second in
# the monitor window, the free-memory pop-up open (the received text waits meanwhile, as
# it does behind every pop-up). At 20x5 the notice names the size; back at 80x25 the
# pop-up and the status bar are there again. A key closes the pop-up, the text that
# waited shows, line after line with none missing, and the program ends in order.
source "$(dirname "$0")/lib.sh"

scn="$E2E_DIR/flow.scn"
{
  echo "name flowing text"
  echo "host 0.5 monitor 1 W1AW>QST \"line 0 of the flow\""
  for i in $(seq 1 600); do echo "+0.1 monitor 1 W1AW>QST \"line $i of the flow\""; done
} > "$scn"
dir=$(make_dir resize "COM1 sim")
start_in "$dir" env QUORREL_SIM_SCENARIO="$scn" "$QUORREL_BIN"
wait_for "Press any key to begin....."
keys Space
wait_label " NORMAL MODE "
keys M-h
wait_label " HOST CMD:  VHF/A "
keys PageDown
wait_label " HOST MONITOR "
wait_for "of the flow" 10

keys M-m
wait_for "bytes of free RAM" 5
popup=$(screen_cells 4 0 79)

for round in 1 2; do
  tmux -S "$E2E_SOCK" resize-window -t main -x 20 -y 5
  wait_for "Quorrel needs a" 5
  sleep 1
  [ -n "$(program_pid)" ] || fail "round $round: the program ended at 20x5"
  tmux -S "$E2E_SOCK" resize-window -t main -x 80 -y 25
  wait_for "bytes of free RAM" 5
  wait_label " HOST MONITOR " 5
  [ "$(screen_cells 4 0 79)" = "$popup" ] || fail "round $round: the pop-up came back as \"$(screen_cells 4 0 79)\""
done
shown_before=$(screen_text | grep -o 'line [0-9]* of the flow' | tail -n 1 | grep -o '[0-9]*')

keys Space
wait_gone "bytes of free RAM" 5
wait_label " HOST MONITOR "
wait_for "line $((shown_before + 30)) of the flow" 10
# The monitor window's rows: consecutive lines, none missing.
screen_text | head -n 20 | grep -o 'line [0-9]* of the flow' | grep -o '[0-9]*' |
  awk 'NR > 1 && $1 != prev + 1 { bad = 1 } { prev = $1 } END { exit bad }' ||
  fail "lines are missing: $(screen_text | head -n 20)"
[ "$(exit_quorrel)" = 0 ] || fail "exit status not 0"
pass
