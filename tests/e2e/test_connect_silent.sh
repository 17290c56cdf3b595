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

# A copy of the screen, one row per element, taken by snap and read by cells.
SNAP=()
snap() { mapfile -t SNAP < <(screen_text); }

# Characters FROM..TO (inclusive, counted from 0) of row ROW of the last snap, blank-padded.
cells() {
  local LC_ALL=C.UTF-8
  local line="${SNAP[$1]:-}"
  [ "${#line}" -lt 80 ] && line+=$(printf '%*s' $((80 - ${#line})) '')
  printf '%s' "${line:$2:$(($3 - $2 + 1))}"
}

# Wait until the mode label (row 20, columns 22-56) shows a text centred in its 35 columns.
wait_label() {
  local pad want got i=0
  pad=$(( (35 - ${#1}) / 2 ))
  want=$(printf '%*s%s%*s' "$pad" '' "$1" $((35 - pad - ${#1})) '')
  while [ "$i" -lt $((${2:-10} * 10)) ]; do
    snap; got=$(cells 20 22 56)
    [ "$got" = "$want" ] && return 0
    sleep 0.1; i=$((i + 1))
  done
  fail "mode label is \"$got\", expected \"$want\""
}

elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
at_least() { awk -v d="$(elapsed "$2" "$3")" -v s="$1" 'BEGIN { exit !(d >= s) }'; }

# ALT-X, answering yes to the exit question and to dropping connects if they are asked;
# prints the exit status.
exit_quorrel() {
  local i=0 asked_exit=0 asked_drop=0 screen
  keys M-x
  while [ -n "$(program_pid)" ]; do
    [ "$i" -lt 200 ] || fail "program did not end after ALT-X"
    screen=$(screen_text)
    if [ "$asked_exit" = 0 ] && grep -qF "Do you REALLY want to do exit now? [Y/n]" <<<"$screen"; then
      keys y; asked_exit=1
    elif [ "$asked_drop" = 0 ] && grep -qF "Do you REALLY want to do this? [y/N]" <<<"$screen"; then
      keys y; asked_drop=1
    fi
    sleep 0.1; i=$((i + 1))
  done
  wait_exit 5
}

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
