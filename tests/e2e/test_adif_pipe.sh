#!/usr/bin/env bash
# quorrel --adif in a pipe, as a user runs it on a machine in New York: the log read
# from standard input ("-") and the ADIF written to standard output ("-") go through a
# pipe into a separate ADIF reader; the QSO's local times (summer time, four hours
# behind UTC) arrive in UTC, the end over UTC midnight with QSO_DATE_OFF; --utc keeps
# them as typed; OUT that is the log itself is refused and the log kept; a FIFO as OUT
# stays a FIFO.
source "$(dirname "$0")/lib.sh"

READER="$(dirname "$0")/adif_read.py"
dir=$(make_dir adif_pipe "MYCALL n0call")
cd "$dir"
export TZ=America/New_York

printf '%s\r\n' '*** Quorrel QSO LOG ***' \
  'Callsign: K1ABC' 'Frequency: 14.070' 'Date: 04 Jul 2026' 'Time_on: 19:50' 'Time_off: 20:10' 'Mode: packet' '' '' \
  'Callsign: W9XYZ' 'Date: 2026-12-20' 'Time_on: 13:16:29' '' '' > qso.log

check() { # $1: what --adif was given; the rest: the python checks on r (the records)
  local what=$1; shift
  python3 -c "
import json, sys
r = json.load(sys.stdin)['records']
assert len(r) == 2, r
$*
" < json.txt || fail "$what: $(cat json.txt)"
}

"$QUORREL_BIN" --adif qso.log - 2> err.txt | python3 "$READER" > json.txt || fail "local: the reader refused it: $(cat err.txt)"
[ ! -s err.txt ] || fail "local: messages: $(cat err.txt)"
check "local" "
assert r[0]['QSO_DATE'] == '20260704' and r[0]['TIME_ON'] == '2350', r[0]
assert r[0]['QSO_DATE_OFF'] == '20260705' and r[0]['TIME_OFF'] == '0010', r[0]
assert r[1]['QSO_DATE'] == '20261220' and r[1]['TIME_ON'] == '181629', r[1]
assert r[0]['STATION_CALLSIGN'] == 'N0CALL', r[0]"

"$QUORREL_BIN" --adif --utc - - < qso.log 2> err.txt | python3 "$READER" > json.txt || fail "utc: the reader refused it: $(cat err.txt)"
check "utc" "
assert r[0]['TIME_ON'] == '1950' and r[0]['TIME_OFF'] == '2010' and 'QSO_DATE_OFF' not in r[0], r[0]
assert r[1]['TIME_ON'] == '131629', r[1]"
[ ! -e ./- ] || fail "a file called - was made"

# The log as its own OUT, by a link: refused, the log as it was.
cp qso.log before.log
ln -s qso.log link.log
set +e
"$QUORREL_BIN" --adif qso.log link.log 2> err.txt; status=$?
set -e
[ "$status" = 2 ] || fail "status $status for OUT that is the log"
cmp -s qso.log before.log || fail "the log was changed"
grep -qF "link.log: is the QSO log being read" err.txt || fail "stderr: $(cat err.txt)"

# A FIFO as OUT is written into and stays a FIFO.
mkfifo out.fifo
# The shell holds the FIFO open both ways, so that the reader's open does not wait;
# once the reader has it open, the shell's end is closed after quorrel has written.
exec 3<> out.fifo
python3 "$READER" out.fifo > json.txt 3>&- &
reader=$!
# Only once the child runs the reader (its own descriptor 3, the shell's, is closed
# before the reader starts) is an open FIFO the reader's.
until grep -q python "/proc/$reader/comm" 2>/dev/null &&
  readlink /proc/$reader/fd/* 2>/dev/null | grep -q 'out\.fifo$'; do
  kill -0 "$reader" 2>/dev/null || fail "the reader ended before it opened the FIFO"
  sleep 0.05
done
"$QUORREL_BIN" --adif qso.log out.fifo 2> err.txt 3>&- || fail "status $? writing into a FIFO: $(cat err.txt)"
exec 3>&-
wait "$reader" || fail "the reader refused what came through the FIFO"
check "fifo" "assert r[1]['CALL'] == 'W9XYZ', r"
[ -p out.fifo ] || fail "out.fifo is no FIFO any more"
pass
