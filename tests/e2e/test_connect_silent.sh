#!/usr/bin/env bash
# An incoming connect when nothing can be heard: with the speaker off (QUORREL_SOUND=off
# winning over a SOUND line in quorrel.cfg) and with SOUND bell, the pop-up still stays
# up for the alarm's four seconds, the caller's window carries the callsign, and without
# AUTOLOGFILE nothing is written and no error is shown.
#
# The simulated KAM runs its built-in demo: K1ABC calls in on VHF stream B with a BEL
# about 3 s after host mode begins ("host 3 call 1 B K1ABC" in scenarios/demo.scn).
source "$(dirname "$0")/lib.sh"

CALL=K1ABC

# One run: the program started in a directory, host mode, the call, the pop-up's time,
# the caller's window, ALT-X.
connect_run() {
  local what=$1 dir=$2; shift 2
  tmux -S "$E2E_SOCK" kill-server 2>/dev/null || true
  start_in "$dir" "$@"
  wait_for "Press any key to begin....."
  keys Space
  wait_label " NORMAL MODE "
  keys M-h
  wait_label " HOST CMD:  VHF/A "

  wait_for "INCOMING CONNECT" 15
  local up=$EPOCHREALTIME
  screen_text | grep -qF "$CALL" || fail "$what: pop-up does not name $CALL"
  screen_text | grep -qF "VHF STREAM B" || fail "$what: pop-up does not name VHF STREAM B"
  while ! at_least 2.5 "$up" "$EPOCHREALTIME"; do sleep 0.05; done
  screen_text | grep -qF "INCOMING CONNECT" ||
    fail "$what: pop-up gone $(elapsed "$up" "$EPOCHREALTIME") s after it appeared"
  while screen_text | grep -qF "INCOMING CONNECT"; do
    at_least 7 "$up" "$EPOCHREALTIME" && fail "$what: pop-up still up 7 s after it appeared"
    sleep 0.1
  done
  echo "$what: pop-up seen for $(elapsed "$up" "$EPOCHREALTIME") s"

  # Nothing else pops up (no complaint about a missing log or sound device).
  wait_label " HOST CMD:  VHF/A "
  snap
  [[ "$(cells 7 20 20)" =~ ^(╔|\+)$ ]] && fail "$what: another pop-up after the connect"

  keys PageDown
  wait_label " HOST MONITOR "
  keys PageDown
  wait_label " VHF/B ($CALL)"
  wait_for "Hello from $CALL, thanks for taking my call!" 3

  local status
  status=$(exit_quorrel)
  [ "$status" = 0 ] || fail "$what: exit status $status after ALT-X"
}

# Only the files the test made are there afterwards.
only_own_files() {
  local left
  left=$(cd "$2" && ls -A | sort | tr '\n' ' ')
  [ "$left" = "ignore.ver quorrel.cfg " ] || fail "$1: the directory holds: $left"
}

# The environment's "off" wins over the WAV file named in quorrel.cfg.
dir=$(make_dir off "COM1 sim" "SOUND wav cfg.wav")
connect_run "QUORREL_SOUND=off" "$dir" env QUORREL_SOUND=off "$QUORREL_BIN"
only_own_files "QUORREL_SOUND=off" "$dir"

# The terminal bell stands in for beeps only; the alarm is silent but keeps its time.
dir=$(make_dir bell "COM1 sim" "SOUND bell")
connect_run "SOUND bell" "$dir" env -u QUORREL_SOUND "$QUORREL_BIN"
only_own_files "SOUND bell" "$dir"
pass
