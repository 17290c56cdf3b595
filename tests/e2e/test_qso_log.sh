#!/usr/bin/env bash
# The QSO logger as a user meets it, against kamsim running its built-in demo (K1ABC
# calls in on VHF stream B about 3 s after host mode begins): in K1ABC's window ALT-G
# opens the form, ALT-W fills the callsign, a frequency is typed, ESC ends the form and
# the entry goes into a new QSO log named at the prompt, which holds the header and the
# entry byte for byte. A second entry abandoned at the prompt stays open: ALT-X then
# warns about open QSO logs, n stays in the program, and a new ALT-G shows the entry
# again and appends it without a second header. LOGGER set and ASKLOGGER not YES: ALT-G
# runs the program and shows no form.
source "$(dirname "$0")/lib.sh"

CALL=K1ABC
HEADER=$'*** Quorrel QSO LOG ***\r\n'

# The bytes of a file, as printf %q shows them.
bytes_of() { printf '%q' "$(cat "$1"; printf x)"; }

start_kamsim
dir=$(make_dir qso "COM1 $KAMSIM_PTY" "LOGFILE qso.log")
start_host_mode "$dir"
go_to_connect " VHF/B ($CALL)"

# The form: its title, labels and help lines.
keys M-g
wait_for "< Quorrel QSO Logger >"
wait_for "CALLSIGN           FREQUENCY (MHz)"
wait_for "ALT-W inserts callsign of remote (if known to Quorrel)"
wait_for "Press ESC when you're done"
# ALT-W: the connected station's callsign in the callsign field (row 3, from column 18).
keys M-w
i=0
until [ "$(screen_cells 3 18 22)" = "$CALL" ]; do
  [ "$i" -lt 30 ] || fail "callsign field shows \"$(screen_cells 3 18 37)\""
  sleep 0.1; i=$((i + 1))
done
keys Enter
type_text "145.050"
wait_for "145.050"
keys Escape
wait_for "   Please enter the filename now, or if you're"
wait_for "   not through with this entry, just press ESC"
# The prompt offers LOGFILE; a typed name keeps its case.
wait_for "qso.log"
keys C-y
type_text "qso.log"
wait_for " qso.log"
keys Enter
wait_gone "Please enter the filename now"
wait_label " VHF/B ($CALL)"
[ -f "$dir/qso.log" ] || fail "no qso.log written"
want="${HEADER}Callsign: $CALL"$'\r\n'"Frequency: 145.050"$'\r\n\r\n\r\n'
[ "$(bytes_of "$dir/qso.log")" = "$(printf '%q' "${want}x")" ] ||
  fail "qso.log holds $(bytes_of "$dir/qso.log")"

# A second entry, abandoned at the prompt: it stays open.
keys M-g
wait_for "< Quorrel QSO Logger >"
[ "$(screen_cells 3 18 37)" = "$(printf '▒%.0s' {1..20})" ] || fail "the form did not start empty: \"$(screen_cells 3 18 37)\""
type_text "W1AW"
wait_for "W1AW"
keys Escape
wait_for "Please enter the filename now"
keys Escape
wait_gone "Please enter the filename now"

# ALT-X warns about it; n stays.
keys M-x
wait_for " WARNING:  YOU HAVE QSO LOGS OPEN!!!"
wait_for " You might want to save them first...."
keys n
wait_gone "YOU HAVE QSO LOGS OPEN"
wait_label " VHF/B ($CALL)"

# ALT-G shows the entry again; Enter at the prompt takes LOGFILE and appends.
keys M-g
wait_for "< Quorrel QSO Logger >"
[ "$(screen_cells 3 18 21)" = "W1AW" ] || fail "the open entry is not shown again: \"$(screen_cells 3 18 37)\""
keys Escape
wait_for "Please enter the filename now"
keys Enter
wait_gone "Please enter the filename now"
want="${want}Callsign: W1AW"$'\r\n\r\n\r\n'
[ "$(bytes_of "$dir/qso.log")" = "$(printf '%q' "${want}x")" ] ||
  fail "qso.log holds $(bytes_of "$dir/qso.log")"

status=$(exit_quorrel)
[ "$status" = 0 ] || fail "exit status $status after ALT-X"

# With LOGGER set (and ASKLOGGER not YES) ALT-G runs it: no form.
tmux -S "$E2E_SOCK" kill-server 2>/dev/null || true
dir2=$(make_dir logger "COM1 $KAMSIM_PTY" "LOGGER touch logger-ran")
start_in "$dir2" "$QUORREL_BIN"
wait_for "Press any key to begin....."
keys Space
wait_label " NORMAL MODE "
keys M-g
sleep 1
screen_text | grep -qF "Quorrel QSO Logger" && fail "the form was shown although LOGGER is set"
wait_label " NORMAL MODE "
status=$(exit_quorrel)
[ "$status" = 0 ] || fail "exit status $status after ALT-X"
pass
