#!/usr/bin/env bash
# The screen is drawn before a sound holds the program: at 5 words a minute ALT-H's
# Morse "H" lasts 3.6 s, and the host-mode label is on the screen well before it ends.
source "$(dirname "$0")/lib.sh"

dir=$(make_dir morse "COM1 sim" "MORSESPEED 5")
start_in "$dir" "$QUORREL_BIN"
wait_for "Press any key to begin....."
keys Space
wait_label " NORMAL MODE "

keys M-h
wait_label " HOST CMD:  VHF/A " 2

# The 73 at exit would take another 10 s at this speed: end the program in order.
kill -TERM "$(program_pid)"
status=$(wait_exit 10)
[ "$status" = 143 ] || fail "exit status $status after SIGTERM (143 expected)"
pass
