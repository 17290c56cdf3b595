#!/usr/bin/env bash
# ALT-P to a network line whose server does not answer: the dialog dials as start-up
# does. "Connecting to HOST:PORT ..." and "Press ESC to abort now." show in its window,
# the status bar's clock keeps running meanwhile, and ESC gives the connection up at
# once: the error notice then names the reason and waits for a key of its own (the ESC
# is not taken for it), and the port in use before is open again.
source "$(dirname "$0")/lib.sh"

# A listener that never answers a connection request (lib.sh).
start_deaf_listener

# The clock's time on the status bar (HH:MM:SS).
clock_text() { screen_text | sed -n 21p | grep -oE '[0-9]{2}:[0-9]{2}:[0-9]{2}' | tail -n 1; }

dir=$(make_dir dial "COM1 sim" "COM2 rfc2217:127.0.0.1:$deaf_port")
start_in "$dir" "$QUORREL_BIN"
wait_for "Press any key to begin....."
keys Space
wait_label " NORMAL MODE "
wait_for "F1=HELP COM1 SIM"

keys M-p
wait_for "< Quorrel Comm Parms >"
keys BSpace
type_text "2"
keys Enter
keys Enter
wait_for "Connecting to 127.0.0.1:$deaf_port ..." 5
wait_for "Press ESC to abort now." 2
# Wait until the status bar's clock has moved on (it runs while the program waits).
wait_clock_moves() {
  local first i=0
  first=$(clock_text)
  [ -n "$first" ] || fail "no clock on the status bar"
  while [ "$(clock_text)" = "$first" ]; do
    [ "$i" -lt 50 ] || fail "the clock stood at $first $1"
    sleep 0.1; i=$((i + 1))
  done
}
wait_clock_moves "while the connection was pending"
screen_text | grep -qF "Connecting to 127.0.0.1:$deaf_port ..." || fail "the dial ended by itself"

keys Escape
wait_for "Error opening new comm port!" 3
wait_for "the connection was given up" 2
wait_for "Returning to old comm port settings...." 2
# The notice waits for a key of its own: the ESC of the dial was not it.
wait_clock_moves "under the error notice"
screen_text | grep -qF "Error opening new comm port!" || fail "the notice closed without a key"
keys Space
wait_gone "Error opening new comm port!" 3
wait_gone "< Quorrel Comm Parms >" 3
wait_for "F1=HELP COM1 SIM" 3
pass
