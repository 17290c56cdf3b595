#!/usr/bin/env bash
# SIGHUP, SIGTERM and SIGINT while the scrollback viewer is open.
source "$(dirname "$0")/signals_lib.sh"
reach_viewer() {
  keys Up
  wait_for " SCROLLBACK...press ESC to exit (S to Save)" 5
}
for_each_signal viewer
