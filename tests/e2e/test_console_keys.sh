#!/usr/bin/env bash
# Keys on the plain console before the window kit owns the screen: a function key or a
# cursor key, which a terminal sends as an escape sequence, is one key there as it is
# everywhere else. One F1 passes the version advisory and nothing more; one UP-ARROW
# passes the configuration warnings and nothing more, and types nothing into the input
# line; the title screen still waits for its own key.
source "$(dirname "$0")/lib.sh"

dir=$(make_dir keys "COM1 sim" "COMMPORT 5")
rm -f "$dir/ignore.ver" # the advisory is shown

start_in "$dir" "$QUORREL_BIN"
wait_for "Press any key to continue......"
keys F1
wait_for "WARNING:  This program only works with COM1 through COM4."
wait_for "press any key to continue......"
sleep 1
screen_text | grep -qF "press any key to continue......" || fail "one F1 passed the configuration warnings too"
screen_text | grep -qF "Press any key to begin....." && fail "one F1 reached the title screen"

keys Up
wait_for "Press any key to begin....."
sleep 1
screen_text | grep -qF "Press any key to begin....." || fail "one UP-ARROW passed the title screen too"
keys Space
wait_label " NORMAL MODE "
input=$(screen_cells 21 0 79)
[[ "$input" =~ ^_?\ *$ ]] || fail "the input line holds \"$input\" after the start-up keys"

status=$(exit_quorrel)
[ "$status" = 0 ] || fail "exit status $status after ALT-X"
pass
