#!/usr/bin/env bash
# ALT-P as a user meets it, against kamsim on a pseudo-terminal as COM1 and a COM2 whose
# device does not exist: the dialog's texts and fields; a new speed on the port in use
# (the port label follows and the KAM still answers); an invalid port and speed replaced
# by the values in force; a port that cannot be opened, with the error shown and the
# previous port opened again at its speed; ESC changing nothing. Then against the
# in-process simulated KAM, which logs the line format it is given: a field takes a new
# value as it is typed over the one offered (1 over 1 in the port field, 19200 over
# 9600 in the speed field), and the line runs at 19200 (the port label names the simulator).
source "$(dirname "$0")/lib.sh"

# Interior cell (column, row) of the pop-up from column 2, row 2.
in_col() { echo $((3 + $1)); }
in_row() { echo $((3 + $1)); }
inner() { cells "$(in_row "$1")" "$(in_col "$2")" "$(( $(in_col "$2") + $3 - 1 ))"; }

# Type a KAM command in the command window and wait for its answer.
ask_kam() {
  type_text "$1"
  keys Enter
  wait_for "$2" 5
}

open_dialog() {
  keys M-p
  wait_for "< Quorrel Comm Parms >" 5
}

start_kamsim
dir=$(make_dir portsetup "COM1 $KAMSIM_PTY" "COM2 /nonexistent/quorrel-tty")
start_in "$dir" "$QUORREL_BIN"
wait_for "Press any key to begin....."
keys Space
wait_label " NORMAL MODE "
wait_for "F1=HELP COM1 9600 8N1"
wait_for "cmd:" 5

# ---- the dialog ----
open_dialog
snap
[ "$(cells 2 2 2)$(cells 2 77 77)$(cells 12 2 2)$(cells 12 77 77)" = "╔╗╚╝" ] || fail "dialog corners not at 2,2 and 77,12"
[ "$(inner 1 10 19)" = "        Port [1-4]:" ] || fail "port text is \"$(inner 1 10 19)\""
[ "$(inner 2 10 19)" = "        Port Speed:" ] || fail "speed text is \"$(inner 2 10 19)\""
[ "$(inner 3 10 52)" = " The KAM's Host Mode *REQUIRES* a port setting      " ] || fail "row 3 is \"$(inner 3 10 52)\""
[ "$(inner 4 10 52)" = " of N81 and bidirectional hardware flow control.    " ] || fail "row 4 is \"$(inner 4 10 52)\""
[ "$(inner 1 29 1)" = "1" ] || fail "port field shows \"$(inner 1 29 1)\""
[ "$(inner 2 29 6)" = "9600__" ] || fail "speed field shows \"$(inner 2 29 6)\""
[ "$(inner 7 14 44)" = "Press PgDn when you're done, or ESC to abort" ] || fail "hint is \"$(inner 7 14 44)\""

# ---- a new speed on the port in use ----
keys Enter C-y
type_text 4800
keys Enter
wait_gone "Comm Parms"
wait_for "F1=HELP COM1 4800 8N1" 5
ask_kam "mycall W9TST" "MYCALL was NOCALL"

# ---- port 5 and speed 0: both replaced by the values in force ----
open_dialog
keys BSpace
type_text 5
keys Enter C-y
type_text 0
keys Enter
wait_for "New comm port is NOT VALID!" 5
snap
[ "$(inner 0 0 27)" = "New comm port is NOT VALID!" ] || fail "row 0 is \"$(inner 0 0 30)\""
[ "$(inner 1 0 28)" = "New port speed is NOT VALID!" ] || fail "row 1 is \"$(inner 1 0 30)\""
[ "$(inner 2 0 30)" = "Substituting previous value(s)" ] || fail "row 2 is \"$(inner 2 0 30)\""
keys Space
wait_gone "NOT VALID"
wait_for "F1=HELP COM1 4800 8N1" 5

# ---- a port that cannot be opened: back to the port in use ----
open_dialog
keys BSpace
type_text 2
keys Enter C-y
type_text 9600
keys PageDown
wait_for "Error opening new comm port!" 5
snap
[ "$(inner 0 0 28)" = "Error opening new comm port!" ] || fail "row 0 is \"$(inner 0 0 30)\""
[[ "$(inner 1 0 74)" == "Cannot access device"*"/nonexistent/quorrel-tty"* ]] || fail "row 1 is \"$(inner 1 0 74)\""
[ "$(inner 2 0 39)" = "Returning to old comm port settings...." ] || fail "row 2 is \"$(inner 2 0 40)\""
keys Space
wait_gone "Error opening"
wait_for "F1=HELP COM1 4800 8N1" 5
ask_kam "mycall" "MYCALL W9TST"

# ---- ESC changes nothing; then back to 9600 ----
open_dialog
keys Enter C-y
type_text 1200
keys Escape
wait_gone "Comm Parms"
sleep 0.3
screen_text | grep -qF "F1=HELP COM1 4800 8N1" || fail "ESC changed the port label"
open_dialog
keys Down C-y
type_text 9600
keys PageUp
wait_gone "Comm Parms"
wait_for "F1=HELP COM1 9600 8N1" 5
ask_kam "mycall W8TST" "MYCALL was W9TST"

status=$(exit_quorrel)
[ "$status" = 0 ] || fail "exit status $status"
tmux -S "$E2E_SOCK" kill-session -t main

# ---- typing over the offered values ----
dir=$(make_dir portsim "COM1 sim")
log="$dir/sim.log"
last_speed() { { grep -o 'SPEED .*$' "$log" 2>/dev/null || true; } | tail -n 1; }
start_in "$dir" env QUORREL_SIM_LOG="$log" "$QUORREL_BIN"
wait_for "Press any key to begin....."
keys Space
wait_label " NORMAL MODE "
# On the simulator the port label names it rather than the line's settings.
wait_for "F1=HELP COM1 SIM"
[ "$(last_speed)" = "SPEED 9600 8N1" ] || fail "the simulator's line is at \"$(last_speed)\""
open_dialog
type_text 1
i=0
until [ "$(screen_cells 4 32 32)" = 1 ]; do
  [ "$i" -lt 30 ] || fail "the port field shows \"$(screen_cells 4 32 32)\""
  sleep 0.1; i=$((i + 1))
done
keys Enter
type_text 19200
i=0
until [ "$(screen_cells 5 32 37)" = "19200_" ]; do
  [ "$i" -lt 30 ] || fail "the speed field shows \"$(screen_cells 5 32 37)\""
  sleep 0.1; i=$((i + 1))
done
keys Enter
wait_gone "Comm Parms"
wait_for "F1=HELP COM1 SIM" 5
i=0
until [ "$(last_speed)" = "SPEED 19200 8N1" ]; do
  [ "$i" -lt 30 ] || fail "the simulator's line is at \"$(last_speed)\""
  sleep 0.1; i=$((i + 1))
done
status=$(exit_quorrel)
[ "$status" = 0 ] || fail "exit status $status"
pass
