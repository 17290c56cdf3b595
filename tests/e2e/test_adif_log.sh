#!/usr/bin/env bash
# ADIFLOG as a user meets it, against kamsim on a pseudo-terminal in normal mode: ALT-G,
# a callsign, a frequency, ALT-D for today's date, ESC, and a QSO log named at the
# prompt; the ADIF file named by ADIFLOG then holds its header and the entry as one
# record that an ADIF reader takes, with today's date as ADIF writes it and MYCALL as
# the station's callsign. A second entry adds a second record and no second header.
source "$(dirname "$0")/lib.sh"

READER="$(dirname "$0")/adif_read.py"
start_kamsim
dir=$(make_dir adiflog "COM1 $KAMSIM_PTY" "MYCALL N0CALL" "ADIFLOG qsos.adi")
start_in "$dir" "$QUORREL_BIN"
wait_for "Press any key to begin....."
keys Space
wait_label " NORMAL MODE "

log_entry() {
  keys M-g
  wait_for "< Quorrel QSO Logger >"
  keys C-y
  type_text "$1"
  keys Enter
  type_text "14.070"
  keys Enter
  keys M-d
  # Today's date in the form's date field (the field's fill follows it).
  wait_for "$(LC_ALL=C date '+%d %b %Y')▒" 5
  keys Escape
  wait_for "Please enter the filename now"
  keys C-y
  type_text "qso.log"
  keys Enter
  wait_gone "Please enter the filename now"
  wait_label " NORMAL MODE "
}

today=$(date +%Y%m%d)
log_entry W1AW
[ -s "$dir/qsos.adi" ] || fail "no ADIF file written"
check() {
  python3 - "$READER" "$dir/qsos.adi" "$today" "$@" <<'PY' || fail "qsos.adi reads wrong: $(cat -v "$dir/qsos.adi")"
import json, subprocess, sys
got = json.loads(subprocess.run([sys.executable, sys.argv[1], sys.argv[2]], check=True,
                                capture_output=True).stdout)
today, calls = sys.argv[3], sys.argv[4:]
assert got["header"]["PROGRAMID"] == "Quorrel", got["header"]
recs = got["records"]
assert [r["CALL"] for r in recs] == calls, recs
for r in recs:
    assert r["FREQ"] == "14.070" and r["BAND"] == "20m", r
    assert r["STATION_CALLSIGN"] == "N0CALL", r
    # ALT-D's date is the PC's; the test's clock and the program's may cross midnight.
    assert abs(int(r["QSO_DATE"]) - int(today)) <= 1, (r, today)
PY
}
check W1AW
log_entry K1ABC
check W1AW K1ABC
[ "$(grep -c '<EOH>' "$dir/qsos.adi")" = 1 ] || fail "more than one header"
grep -qF "Callsign: K1ABC" "$dir/qso.log" || fail "the QSO log lacks the second entry"

status=$(exit_quorrel)
[ "$status" = 0 ] || fail "exit status $status after ALT-X"
pass
