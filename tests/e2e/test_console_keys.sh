#!/usr/bin/env bash
# Keys on the plain console before the window kit owns the screen: a function key or a
# cursor key, which a terminal sends as an escape sequence, is one key there as it is
# everywhere else. One F1 passes the version advisory and nothing more; one UP-ARROW
# passes the configuration warnings and nothing more, and types nothing into the input
# line; the title screen still waits for its own key. With -d, one F1 passes one trace
# pause.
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

tmux -S "$E2E_SOCK" kill-server
dir=$(make_dir trace "COM1 sim")
start_in "$dir" "$QUORREL_BIN" -d
wait_for "About to call setdefaults()"
keys F1
wait_for "Now about to open comm port"
sleep 1
screen_text | grep -qF "Comm port opened ok...proceeding with signal()" && fail "one F1 passed two trace pauses"
kill -TERM "$(program_pid)"
status=$(wait_exit 10)
[ "$status" = 143 ] || fail "exit status $status after SIGTERM at a trace pause (143 expected)"
pass
