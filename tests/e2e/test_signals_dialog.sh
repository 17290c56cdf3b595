#!/usr/bin/env bash
# SIGHUP, SIGTERM and SIGINT while a dialog (the program information) is up.
source "$(dirname "$0")/signals_lib.sh"
reach_dialog() {
  keys M-i
  wait_for "< Quorrel --- Program Info >" 5
}
for_each_signal dialog
