#!/usr/bin/env bash
# Host mode as a user meets it, against kamsim on a pseudo-terminal running its built-in
# demo (K1ABC calls in on VHF stream B about 3 s after host mode begins, greets, and
# answers each line it gets):
# ALT-H sends "intface host" and "reset" and shows the host-mode command window; the
# caller's data opens a stream window that PgDn reaches; a line typed there goes to the
# station as one data frame and its answer comes back on screen; PgUp, PgDn and HOME
# walk the windows; ALT-H leaves host mode with FEND 'Q' FEND; ALT-X ends with status 0.
# kamsim's --log of the bytes both ways shows what Quorrel sent.
source "$(dirname "$0")/lib.sh"

CALL=K1ABC
LINE="How is the weather there?"
ANSWER="Sunny and 22 C here, a fine day for radio."
KLOG="$E2E_DIR/kamsim.log"

# Rows 0-19, the window area, without the status bar and the input line.
window_area() { screen_text | head -n 20; }

# Answer y to the drop-connects question if one is asked within a second or so.
answer_drop_question() {
  local i=0
  while [ "$i" -lt 15 ]; do
    if screen_text | grep -qF "Do you REALLY want to do this? [y/N]"; then keys y; return 0; fi
    [ "$(screen_cells 20 22 56)" = "$(centred " NORMAL MODE " 35)" ] && return 0
    sleep 0.1; i=$((i + 1))
  done
}

start_kamsim --log "$KLOG"
dir=$(make_dir hostmode "COM1 $KAMSIM_PTY")

start_in "$dir" "$QUORREL_BIN"
wait_for "Press any key to begin....."
keys Space
wait_label " NORMAL MODE "
wait_for "cmd:" 5
[ -z "$(kamlog text)" ] || fail "Quorrel sent \"$(kamlog text)\" before ALT-H"

# ALT-H: the two commands, each a line of its own with CR, and nothing else; the host-mode
# command window bound to VHF stream A.
keys M-h
wait_label " HOST CMD:  VHF/A "
wait_kamlog 'intface host\rreset\r' 5 text
# CR on the empty line in the command window: a new line with the prompt, and no frame.
before=$(window_area | grep -c '^hcmd:' || true)
keys Enter
i=0
until [ "$(window_area | grep -c '^hcmd:' || true)" -gt "$before" ]; do
  [ "$i" -lt 50 ] || fail "no \"hcmd: \" prompt after CR in the command window"
  sleep 0.1; i=$((i + 1))
done
sleep 0.3
[ "$(kamlog text)" = 'intface host\rreset\r' ] || fail "CR on an empty command line sent: $(kamlog text)"

# K1ABC calls in: the pop-up holds the program for its 4 s, then the command window
# shows the connect text followed by the prompt.
wait_for "INCOMING CONNECT" 15
wait_gone "INCOMING CONNECT" 8
wait_label " HOST CMD:  VHF/A "
window_area | grep -qF "*** CONNECTED TO $CALL" || fail "no connect text in the command window"
window_area | grep -A1 -F "*** CONNECTED TO $CALL" | tail -n 1 | grep -q '^hcmd:' ||
  fail "no \"hcmd: \" prompt after the connect text"

# PgDn: the monitor window, then the stream window that the station's frames opened.
keys PageDown
wait_label " HOST MONITOR "
keys PageDown
wait_label " VHF/B ($CALL)"
[ "$(screen_cells 0 0 79)" = "$(printf '%-80s' "*** CONNECTED TO $CALL")" ] ||
  fail "stream window's first row is \"$(screen_cells 0 0 79)\""
i=0
until window_area | grep -qF "Hello from $CALL, thanks for taking my call!"; do
  [ "$i" -lt 50 ] || fail "the station's greeting is not in its window"
  sleep 0.1; i=$((i + 1))
done

# A typed line goes out as one data frame for VHF stream B, text and CR; the station's
# answer comes back into the same window.
type_text "$LINE"
wait_for "${LINE}_" 3
keys Enter
wait_kamlog 1 5 count-frame "D1B$LINE\\r"
[ "$(kamlog count-in "$LINE")" = 1 ] || fail "the line went out in more than one frame: $(kamlog frames)"
i=0
until window_area | grep -qF "$ANSWER"; do
  [ "$i" -lt 50 ] || fail "the station's answer never showed in its window"
  sleep 0.1; i=$((i + 1))
done
wait_label " VHF/B ($CALL)"

# PgUp walks back through the monitor window to the command window and wraps round to the
# highest window; HOME from a stream window binds the command window to that stream.
keys PageUp
wait_label " HOST MONITOR "
keys PageUp
wait_label " HOST CMD:  VHF/A "
keys PageUp
wait_label " VHF/B ($CALL)"
keys Home
wait_label " HOST CMD:  VHF/B "
window_area | grep -qF "*** CONNECTED TO $CALL" || fail "HOME did not show the command window"

# ALT-H leaves host mode: FEND 'Q' FEND, the normal-mode label, and the KAM's prompt.
keys M-h
answer_drop_question
wait_label " NORMAL MODE " 5
wait_kamlog 1 5 count-frame 'Q'
wait_for "cmd:" 5

# ALT-X: yes to the exit question should it be asked, then the program ends with 0.
keys M-x
i=0
while [ "$i" -lt 30 ] && screen_text | grep -qF "F1=HELP"; do
  if screen_text | grep -qF "Do you REALLY want to do exit now? [Y/n]"; then keys y; break; fi
  sleep 0.1; i=$((i + 1))
done
status=$(wait_exit 15)
[ "$status" = 0 ] || fail "exit status $status after ALT-X"
[ ! -s "$E2E_DIR/kamsim.err" ] || fail "kamsim reported: $(cat "$E2E_DIR/kamsim.err")"
pass
