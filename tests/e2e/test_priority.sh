#!/usr/bin/env bash
# The priority window as a user meets it, against kamsim on a pseudo-terminal running its
# demo (K1ABC calls in on VHF stream B about 3 s after host mode begins): ALT-= in the
# command window, hidden there, seen from the monitor window with the connect text that
# window 0 receives and from the stream window with the disconnect text after "bye";
# moved to the stream window with ALT-=, seen from the command window, where a connect
# command for stream B makes the connect text appear in it; ALT-- hides and shows it,
# ALT-0 deletes it, and ALT-H leaves host mode with it gone (answering the question
# about the connect).
source "$(dirname "$0")/lib.sh"

CALL=K1ABC
CMD_LABEL=" PRIORITY WINDOW:  HOST CMD "
B_LABEL=" PRIORITY WINDOW:  VHF/B "

# Row 0 shows a title centred over the 80 columns.
title_is() { [ "$(screen_cells 0 0 79)" = "$(centred "$1" 80)" ]; }
wait_title() {
  local i=0
  until title_is "$1"; do
    [ "$i" -lt 50 ] || fail "row 0 is \"$(screen_cells 0 0 79)\", expected \"$1\" centred"
    sleep 0.1; i=$((i + 1))
  done
}
# The priority window's body, rows 1-4.
body() { screen_text | sed -n '2,5p'; }
wait_body() {
  local i=0
  until body | grep -qF -- "$1"; do
    [ "$i" -lt 100 ] || fail "the priority window never showed \"$1\""
    sleep 0.1; i=$((i + 1))
  done
}

start_kamsim
dir=$(make_dir priority "COM1 $KAMSIM_PTY")
start_host_mode "$dir"

# ALT-= in the command window: hidden behind its own window.
keys M-=
sleep 0.3
title_is "$CMD_LABEL" && fail "the priority window shows over its own window"
keys PageDown
wait_label " HOST MONITOR "
wait_title "$CMD_LABEL"

# K1ABC's connect text reaches window 0 and so the priority window.
wait_for "INCOMING CONNECT" 15
wait_gone "INCOMING CONNECT" 8
wait_body "*** CONNECTED TO $CALL"
wait_title "$CMD_LABEL"

# Into the stream window: the priority window stays in front, and what window 0 receives
# meanwhile shows in it while the stream's own text does not.
keys PageDown
wait_label " VHF/B ($CALL)"
wait_title "$CMD_LABEL"
type_text "bye"
keys Enter
wait_body "*** DISCONNECTED"
wait_title "$CMD_LABEL"
body | grep -qF "73 de $CALL" && fail "the stream's own text reached the priority window of window 0"

# ALT-= here moves it to this window, where it is hidden.
keys M-=
i=0
until [ "$(screen_cells 0 0 79)" = "$(printf '%-80s' "*** CONNECTED TO $CALL")" ]; do
  [ "$i" -lt 30 ] || fail "row 0 of the stream window is \"$(screen_cells 0 0 79)\""
  sleep 0.1; i=$((i + 1))
done

# HOME: the command window, now addressing VHF/B, with the priority window in front. A
# connect from there on stream B: the stream's connect text shows in the priority window.
keys Home
wait_label " HOST CMD:  VHF/B "
wait_title "$B_LABEL"
before=$(body | grep -oF "*** CONNECTED TO $CALL" | wc -l)
type_text "C $CALL"
keys Enter
i=0
until [ "$(body | grep -oF "*** CONNECTED TO $CALL" | wc -l)" -gt "$before" ]; do
  [ "$i" -lt 100 ] || fail "the stream's new connect never showed in the priority window"
  sleep 0.1; i=$((i + 1))
done
wait_title "$B_LABEL"

# ALT-- hides it and shows it again; ALT-0 deletes it.
keys M--
i=0
while title_is "$B_LABEL"; do
  [ "$i" -lt 30 ] || fail "ALT-- did not hide the priority window"
  sleep 0.1; i=$((i + 1))
done
keys M--
wait_title "$B_LABEL"
keys M-0
i=0
while title_is "$B_LABEL"; do
  [ "$i" -lt 30 ] || fail "ALT-0 did not delete the priority window"
  sleep 0.1; i=$((i + 1))
done
keys PageDown
wait_label " HOST MONITOR "
sleep 0.3
title_is "$B_LABEL" && fail "the deleted priority window came back"

# A new one from the monitor window; ALT-H leaves host mode and takes it away.
keys M-= Home
wait_label " HOST CMD:  VHF/B "
wait_title " PRIORITY WINDOW:  HOST MONITOR "
keys M-h
wait_for "Do you REALLY want to do this? [y/N]" 5
keys y
wait_label " NORMAL MODE " 5
title_is " PRIORITY WINDOW:  HOST MONITOR " && fail "the priority window outlived host mode"

status=$(exit_quorrel)
[ "$status" = 0 ] || fail "exit status $status"
pass
