#!/usr/bin/env bash
# A long brag file to a slow simulated KAM (in process, its input buffer small and its
# radio at 4800 bps): the KAM lowers CTS while its buffer is full and raises it once it
# has room, Quorrel holds its output meanwhile, and every byte of the file reaches the
# station, in order, each line a data frame of its own. The clock keeps running while
# the file goes out, and the keyboard works: ALT-X asks its question, and n lets the file go
# on.
source "$(dirname "$0")/lib.sh"

CALL=K1ABC
KLOG="$E2E_DIR/sim.log"
scenario="$E2E_DIR/slow.scn"
printf '%s\n' "pace 4800" "buffer 1024" "host 1 call 1 B $CALL" > "$scenario"
dir=$(make_dir slow "COM1 sim")
python3 - "$dir/brag.txt" <<'PY'
import sys
with open(sys.argv[1], "wb") as f:
    for i in range(120):
        f.write(b"Brag line %03d: Quorrel on a KAM at the far end of a slow radio\r\n" % i)
PY
size=$(stat -c %s "$dir/brag.txt")

start_in "$dir" env QUORREL_SIM_SCENARIO="$scenario" QUORREL_SIM_LOG="$KLOG" "$QUORREL_BIN"
wait_for "Press any key to begin....."
keys Space
wait_label " NORMAL MODE "
keys M-h
wait_label " HOST CMD:  VHF/A "
go_to_connect " VHF/B ($CALL)"

keys M-b
wait_for "Please enter the brag filename now....(ESC to abort)" 5
keys C-y
type_text "brag.txt"
keys Enter
wait_gone "Please enter the brag filename" 5
started=$EPOCHREALTIME

# CTS goes low once the KAM's buffer is full, and high again.
i=0
until grep -q "CTS low" "$KLOG"; do
  [ "$i" -lt 100 ] || fail "CTS never went low"
  sleep 0.1; i=$((i + 1))
done
# Meanwhile the clock runs (column 57-79 of the status bar changes).
clock=$(screen_cells 20 57 79)
sleep 2.2
[ "$(screen_cells 20 57 79)" != "$clock" ] || fail "the clock stood still while the file went out"
# Meanwhile keys are read: ALT-X asks, n takes the question away with the file still going,
# and PgDn walks the windows.
keys M-x
# (the question beeps three times first: a connect is active)
wait_for "Do you REALLY want to do exit now? [Y/n]" 15
keys n
wait_gone "Do you REALLY want to do exit now?" 5
# The exit question made the command window current; back to the station's window.
wait_label " HOST CMD:  VHF/A "
keys PageDown
wait_label " HOST MONITOR "
keys PageDown
wait_label " VHF/B ($CALL)"

# Every byte, in order: the lines as data frames for VHF stream B, CR for CR LF.
want=$(python3 -c '
import sys
data = open(sys.argv[1], "rb").read().replace(b"\r\n", b"\r")
print(len(data))' "$dir/brag.txt")
i=0
while :; do
  got=$(python3 - "$KLOG" "$dir/brag.txt" <<'PY'
import sys
sent = bytearray()
for line in open(sys.argv[1], encoding="latin-1"):
    head = line[:15].split()
    if len(head) == 2 and head[1] == "DTE":
        sent += bytes(int(h, 16) for h in line[15:63].split())
want = open(sys.argv[2], "rb").read().replace(b"\r\n", b"\r")
lines = [l + b"\r" for l in want.split(b"\r")[:-1]]
frames = [p for p in bytes(sent).split(b"\xc0")[1:-1] if p.startswith(b"D1B")]
text = b"".join(p[3:] for p in frames)
if text == want and [p[3:] for p in frames] == lines:
    print("whole")
elif want.startswith(text):
    print("part %d" % len(text))
else:
    at = next(i for i in range(min(len(text), len(want))) if text[i] != want[i]) if text[:len(want)] != want[:len(text)] else len(want)
    print("wrong at %d: %r" % (at, text[max(0, at - 20):at + 20]))
PY
)
  [ "$got" = whole ] && break
  case "$got" in part*) ;; *) fail "the KAM got the file wrong: $got" ;; esac
  [ "$i" -lt 600 ] || fail "the file did not arrive within a minute: $got of $want"
  sleep 0.1; i=$((i + 1))
done
grep -q "CTS high" "$KLOG" || fail "CTS never went high again"
[ "$(grep -c "CTS low" "$KLOG")" -ge 2 ] || fail "CTS went low only once for $size bytes through a 1024-byte buffer"
# At 4800 bps the radio needs about $size / 480 seconds; the file cannot have gone faster.
at_least $((size / 480 - 2)) "$started" "$EPOCHREALTIME" || fail "the file went faster than the radio"

wait_for "$CALL copies: Brag line 119" 30
status=$(exit_quorrel)
[ "$status" = 0 ] || fail "exit status $status"
pass
