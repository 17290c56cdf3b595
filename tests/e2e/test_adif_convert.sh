#!/usr/bin/env bash
# quorrel --adif as a user runs it: a QSO log of five entries (as the QSO logger writes
# them, CR LF) gives five records that an ADIF reader accepts, on standard output and in
# a file named after it, with exit status 0; an entry whose date cannot be read is still
# written, told on standard error, and gives status 1; a file that is no QSO log gives 2
# and writes nothing.
source "$(dirname "$0")/lib.sh"

READER="$(dirname "$0")/adif_read.py"
# The log's times are the local clock's: on UTC they are written as typed.
export TZ=UTC
dir=$(make_dir adif "MYCALL n0call")
cd "$dir"

printf '%s\r\n' '*** Quorrel QSO LOG ***' \
  'Callsign: K1ABC' 'Frequency: 145.010' 'Date: 20 Dec 2026' 'Time_on: 12:30:05' 'Mode: packet' '' '' \
  'Callsign: W9XYZ' 'Frequency: 14.075' 'Date: 2026-12-21' 'Time_on: 0915' 'Mode: AMTOR' \
  'RPT RCVD: 599' 'RPT SENT: 579' '' '' \
  'Callsign: G3ABC' 'Date: 22.12.2026' 'Mode: CW' 'Comments: <b> tags </b> and <EOR> in a comment' '' '' \
  'Callsign: VK2XY' 'Frequency: 7.040' 'QTH: Sydney' 'Name: Bruce' 'QSL Info: via bureau' '' '' \
  'Callsign: JA1ZZ' 'Date: 12/23/2026' 'Mode: RTTY' 'Power: 50 W' '' '' > qso.log

"$QUORREL_BIN" --adif qso.log > out.adi 2> err.txt || fail "status $? for a whole log: $(cat err.txt)"
[ ! -s err.txt ] || fail "messages for a whole log: $(cat err.txt)"
"$QUORREL_BIN" --adif qso.log named.adi 2> err.txt || fail "status $? writing named.adi: $(cat err.txt)"
# The two runs may fall in different seconds: compare all but the creation time.
same_but_stamp() { diff <(sed 's/<CREATED_TIMESTAMP:15>[0-9 ]*//' "$1") <(sed 's/<CREATED_TIMESTAMP:15>[0-9 ]*//' "$2") >/dev/null; }
same_but_stamp out.adi named.adi || fail "standard output and the named file differ: $(diff out.adi named.adi)"

python3 - "$READER" out.adi <<'PY' || fail "the ADIF file reads wrong: $(cat -v out.adi)"
import json, subprocess, sys
got = json.loads(subprocess.run([sys.executable, sys.argv[1], sys.argv[2]], check=True,
                                capture_output=True).stdout)
h, recs = got["header"], got["records"]
assert h["ADIF_VER"].startswith("3.1"), h
assert h["PROGRAMID"] == "Quorrel" and h["PROGRAMVERSION"], h
assert len(h["CREATED_TIMESTAMP"]) == 15, h
assert len(recs) == 5, recs
want = [
    {"CALL": "K1ABC", "FREQ": "145.010", "BAND": "2m", "QSO_DATE": "20261220", "TIME_ON": "123005", "MODE": "PKT"},
    {"CALL": "W9XYZ", "BAND": "20m", "QSO_DATE": "20261221", "TIME_ON": "0915", "MODE": "TOR", "RST_RCVD": "599",
     "RST_SENT": "579"},
    {"CALL": "G3ABC", "QSO_DATE": "20261222", "MODE": "CW", "COMMENT": "<b> tags </b> and <EOR> in a comment"},
    {"CALL": "VK2XY", "BAND": "40m", "QTH": "Sydney", "NAME": "Bruce", "QSL_VIA": "bureau"},
    {"CALL": "JA1ZZ", "QSO_DATE": "20261223", "MODE": "RTTY", "TX_PWR": "50"},
]
for n, (r, w) in enumerate(zip(recs, want), 1):
    for k, v in w.items():
        assert r.get(k) == v, (n, k, r)
    assert r.get("STATION_CALLSIGN") == "N0CALL", (n, r)
PY

# An entry not converted whole: written all the same, told, status 1.
printf '%s\r\n' '*** Quorrel QSO LOG ***' 'Callsign: K1ABC' 'Date: 05/06/2026' '' '' 'Callsign: W1AW' '' '' > odd.log
set +e
"$QUORREL_BIN" --adif odd.log odd.adi 2> err.txt; status=$?
set -e
[ "$status" = 1 ] || fail "status $status for an entry with an ambiguous date"
grep -qF 'entry 1 (line 2, K1ABC): date "05/06/2026"' err.txt || fail "stderr: $(cat err.txt)"
[ "$(python3 "$READER" odd.adi | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["records"]))')" = 2 ] ||
  fail "odd.adi does not hold both entries: $(cat -v odd.adi)"

# Not a QSO log: status 2, nothing written.
printf 'hello\r\n' > other.txt
set +e
"$QUORREL_BIN" --adif other.txt other.adi 2> err.txt; status=$?
set -e
[ "$status" = 2 ] || fail "status $status for a file that is no QSO log"
[ ! -e other.adi ] || fail "other.adi was written"
grep -qF "other.txt: is not a QSO log" err.txt || fail "stderr: $(cat err.txt)"
pass
