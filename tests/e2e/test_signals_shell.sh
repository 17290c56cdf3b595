#!/usr/bin/env bash
# SIGHUP, SIGTERM and SIGINT while a command started with ALT-R runs.
source "$(dirname "$0")/signals_lib.sh"
reach_shell() {
  keys M-r
  wait_for " Please enter the command now (ESC to abort)" 5
  type_text "touch running; sleep 4"; keys Enter
  local i=0
  until [ -e "$dir/running" ]; do
    [ "$i" -lt 50 ] || fail "the command did not start"
    sleep 0.1; i=$((i + 1))
  done
}
for_each_signal shell
