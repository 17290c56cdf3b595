#!/usr/bin/env bash
# A KAM that does not enter host mode: kamsim waiting for its autobaud '*' takes nothing
# else, so ALT-H gets no frame. What it says meanwhile shows in the command window, and
# a few seconds after ALT-H a notice says that the KAM did not answer and what to check;
# Quorrel stays in host mode, the key that closes the notice is not typed, and ALT-H
# leaves host mode as ever.
source "$(dirname "$0")/lib.sh"

start_kamsim --autobaud
dir=$(make_dir silent "COM1 $KAMSIM_PTY")
start_in "$dir" "$QUORREL_BIN"
wait_for "Press any key to begin....."
keys Space
wait_label " NORMAL MODE "
keys M-h
wait_label " HOST CMD:  VHF/A "
# Text between frames: the KAM's autobaud line, again after ALT-H.
keys M-c
wait_for "PRESS (*) TO SET BAUD RATE" 8
wait_for "THE KAM DID NOT ANSWER IN HOST MODE." 12
screen_text | grep -qF "PORTSPEED" || fail "the notice does not say what to check"
screen_text | grep -qF "RTS and CTS" || fail "the notice does not name the cable"
screen_text | grep -qF "INTFACE HOST" || fail "the notice does not name INTFACE"
wait_label " HOST CMD:  VHF/A "
type_text "x"
wait_gone "THE KAM DID NOT ANSWER IN HOST MODE."
wait_label " HOST CMD:  VHF/A "
screen_cells 21 0 79 | grep -q "x" && fail "the key that closed the notice was typed"
keys M-h
wait_label " NORMAL MODE "
status=$(exit_quorrel)
[ "$status" = 0 ] || fail "exit status $status"
pass
