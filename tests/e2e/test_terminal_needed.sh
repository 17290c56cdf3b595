#!/usr/bin/env bash
# Started where the screen cannot be drawn (TERM unset, TERM=dumb), Quorrel says so at
# once, naming TERM and what the terminal lacks, and ends with exit code 1 before it
# opens the port: no FIFO report, and a port that does not exist is never complained of.
source "$(dirname "$0")/lib.sh"

dir=$(make_dir plain)
check_refused() {
  local what=$1 said=$2; shift 2
  start_in "$dir" "$@"
  local status
  status=$(wait_exit 10)
  local screen
  # The whole pane, scrolled-off rows included.
  screen=$(tmux -S "$E2E_SOCK" capture-pane -p -S - -t main)
  grep -qF -- "$said" <<<"$screen" || fail "$what: the screen does not name $said"
  grep -qF "needs cursor addressing" <<<"$screen" || fail "$what: what is missing is not said"
  if grep -qF "16550" <<<"$screen"; then fail "$what: the port was opened first"; fi
  if grep -qF "Error opening comm port" <<<"$screen"; then fail "$what: the port was opened first"; fi
  [ "$status" = 1 ] || fail "$what: exit status $status"
  tmux -S "$E2E_SOCK" kill-server
}

check_refused "TERM unset" "TERM is not set" env -u TERM QUORREL_COM1=sim "$QUORREL_BIN"
check_refused "TERM=dumb" "TERM=dumb" env TERM=dumb QUORREL_COM1=sim "$QUORREL_BIN"
check_refused "TERM=dumb, no such port" "TERM=dumb" env TERM=dumb QUORREL_COM1=/dev/no-such-port "$QUORREL_BIN"
pass
