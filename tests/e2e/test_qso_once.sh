#!/usr/bin/env bash
# The QSO form in normal mode against the in-process simulated KAM, typed as fast as a
# user types: text that runs on past the end of COMMENTS stays in the form (the form does
# not end on the 60th position, and the rest does not land in the file-name prompt); ESC
# then Enter at the prompt writes the entry into LOGFILE. The form keeps what was written:
# ALT-G and ESC, twice, write nothing more and say so instead of asking for a file.
source "$(dirname "$0")/lib.sh"

HEADER=$'*** Quorrel QSO LOG ***\r\n'
bytes_of() { printf '%q' "$(cat "$1"; printf x)"; }

dir=$(make_dir qsoonce "COM1 sim" "LOGFILE qso.log")
start_in "$dir" "$QUORREL_BIN"
wait_for "Press any key to begin....."
keys Space
wait_label " NORMAL MODE "

keys M-g
wait_for "< Quorrel QSO Logger >"
type_text "W1AW"
wait_for "W1AW"
# Up from the callsign is COMMENTS: 60 positions, and ten characters more.
keys Up
comment=$(printf 'c%.0s' {1..60})
type_text "${comment} qso.login"
wait_for "$comment"
sleep 0.5
screen_text | grep -qF "Please enter the filename now" && fail "typing past COMMENTS ended the form"
screen_text | grep -qF "< Quorrel QSO Logger >" || fail "the form is gone"
keys Escape
wait_for "Please enter the filename now"
# The prompt offers LOGFILE, with nothing of the typing run on into it.
i=0
until [ "$(screen_cells 10 16 24)" = "qso.log▒▒" ]; do
  [ "$i" -lt 30 ] || fail "the prompt shows \"$(screen_cells 10 16 40)\""
  sleep 0.1; i=$((i + 1))
done
keys Enter
wait_gone "Please enter the filename now"
want="${HEADER}Callsign: W1AW"$'\r\n'"Comments: ${comment}"$'\r\n\r\n\r\n'
i=0
until [ "$(bytes_of "$dir/qso.log" 2>/dev/null)" = "$(printf '%q' "${want}x")" ]; do
  [ "$i" -lt 30 ] || fail "qso.log holds $(bytes_of "$dir/qso.log")"
  sleep 0.1; i=$((i + 1))
done

# ALT-G, ESC, twice: the same entry, not written again.
for round in 1 2; do
  keys M-g
  wait_for "< Quorrel QSO Logger >"
  keys Escape
  wait_for "This QSO is in the log already: not written again" 5
  screen_text | grep -qF "Please enter the filename now" && fail "round $round asked for a file"
  wait_gone "This QSO is in the log already" 5
done
[ "$(bytes_of "$dir/qso.log")" = "$(printf '%q' "${want}x")" ] ||
  fail "qso.log holds $(bytes_of "$dir/qso.log")"

# Nothing open: ALT-X asks no QSO question.
keys M-x
wait_for "Do you REALLY want to do exit now? [Y/n]" 5
screen_text | grep -qF "YOU HAVE QSO LOGS OPEN" && fail "the written entry counts as open"
keys y
status=$(wait_exit 15)
[ "$status" = 0 ] || fail "exit status $status"
pass
