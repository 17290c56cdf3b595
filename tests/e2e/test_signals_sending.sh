#!/usr/bin/env bash
# SIGHUP, SIGTERM and SIGINT while a brag file is being sent: kamsim is stopped before the
# sending begins, so that the pseudo-terminal and the transmit queue fill up and the
# sending waits; it is let go again a second after the signal.
source "$(dirname "$0")/signals_lib.sh"
reach_sending() {
  kill -STOP "${E2E_PIDS[-1]}"
  keys M-b
  wait_for "Please enter the brag filename now....(ESC to abort)" 5
  type_text "big.txt"; keys Enter
  sleep 2
  ( sleep 1; kill -CONT "${E2E_PIDS[-1]}" ) &
}
for_each_signal sending
