#!/usr/bin/env bash
# SCREEN 80x25 in quorrel.cfg: in a terminal of 132x43 the screen keeps its classic
# layout at the terminal's top left (the status bar on row 20, the input line on rows
# 21-24, nothing beyond column 79 or row 24), and a resize leaves it so. A terminal
# smaller than the size set gets the notice that names it. Without the setting a
# terminal of 80x24 takes the screen (the status bar on row 19), and 79x24 gets the notice.
E2E_COLS=132
E2E_ROWS=43
source "$(dirname "$0")/lib.sh"

dir=$(make_dir fixed "COM1 sim" "SCREEN 80x25")
start_in "$dir" "$QUORREL_BIN"
wait_for "Press any key to begin....."
keys Space
# The mode label of the 80x25 screen: row 20, columns 22-56.
E2E_COLS=80 E2E_ROWS=25 wait_label " NORMAL MODE "
snap
[ "$(cells 20 0 6)" = "F1=HELP" ] || fail "no port label on row 20"
[[ "$(cells 20 71 78)" =~ ^[0-9][0-9]:[0-9][0-9]:[0-9][0-9]$ ]] || fail "no clock at columns 71-78 of row 20"
for r in $(seq 0 42); do
  [ -z "$(cells "$r" 80 131 | tr -d ' ')" ] || fail "row $r shows something beyond column 79"
done
for r in $(seq 25 42); do
  [ -z "$(cells "$r" 0 131 | tr -d ' ')" ] || fail "row $r below the screen shows something"
done
tmux -S "$E2E_SOCK" resize-window -t main -x 160 -y 50
E2E_COLS=80 E2E_ROWS=25 wait_label " NORMAL MODE "
tmux -S "$E2E_SOCK" resize-window -t main -x 80 -y 24
wait_for "Quorrel needs a terminal of at least 80x25 (now 80x24)" 5
tmux -S "$E2E_SOCK" resize-window -t main -x 80 -y 25
E2E_COLS=80 E2E_ROWS=25 wait_label " NORMAL MODE "
[ "$(exit_quorrel)" = 0 ] || fail "exit status not 0"

tmux -S "$E2E_SOCK" kill-server
E2E_COLS=80 E2E_ROWS=24
full=$(make_dir full "COM1 sim")
start_in "$full" "$QUORREL_BIN"
wait_for "Press any key to begin....."
keys Space
wait_label " NORMAL MODE "
[ "$(screen_cells 19 0 6)" = "F1=HELP" ] || fail "no status bar on row 19 at 80x24"
tmux -S "$E2E_SOCK" resize-window -t main -x 79 -y 24
wait_for "Quorrel needs a terminal of at least 80x24 (now 79x24)" 5
tmux -S "$E2E_SOCK" resize-window -t main -x 80 -y 24
wait_label " NORMAL MODE "
[ "$(exit_quorrel)" = 0 ] || fail "exit status not 0"
pass
