#!/usr/bin/env bash
# SIGHUP and SIGTERM while a command's output waits for a key ("Press any key to return
# to Quorrel"): the wait ends and the program ends in order, as from every other wait.
source "$(dirname "$0")/signals_lib.sh"
reach_pause() {
  keys M-r
  wait_for " Please enter the command now (ESC to abort)" 5
  type_text "echo pause-reached"; keys Enter
  wait_for "Press any key to return to Quorrel" 10
}
for sig in HUP TERM; do run_stage pause "$sig"; done
pass
