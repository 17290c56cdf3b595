#!/usr/bin/env bash
# The demo's connect and chat over a rough line (kamsim --rough: now and then a frame
# cut after its kind or port byte, a run of FENDs, a busy station and its disconnect on
# a free stream, FRMR with a long hex line, a restart in the middle of a frame while
# nothing is linked, CR LF line ends, a VIA path of eight digipeaters): K1ABC calls in,
# answers a line, and says goodbye. Afterwards the connect log holds one connect and
# one disconnect, both for K1ABC, the status bar names no call, no window believes it
# is connected (ALT-H leaves host mode without asking), and K1ABC's answer is on the
# screen.
source "$(dirname "$0")/lib.sh"

KLOG="$E2E_DIR/kamsim.log"
start_kamsim --rough 5 --log "$KLOG"
dir=$(make_dir rough "COM1 $KAMSIM_PTY" "AUTOLOGFILE connect.log")
log="$dir/connect.log"
start_host_mode "$dir"

wait_for "INCOMING CONNECT" 20
wait_gone "INCOMING CONNECT" 8
# Busy stations may have opened windows of their own: walk to K1ABC's.
want=$(centred " VHF/B (K1ABC)" 35)
i=0
until [ "$(screen_cells 20 22 56)" = "$want" ]; do
  [ "$i" -lt 60 ] || fail "no window of VHF/B (K1ABC); the label is \"$(screen_cells 20 22 56)\""
  keys PageDown
  sleep 0.2; i=$((i + 1))
done
type_text "How is the weather there?"
keys Enter
wait_for "Sunny and 22 C here, a fine day for radio." 15
type_text "bye"
keys Enter
wait_label " VHF/B " 20

grep -c . "$log" | grep -qx 2 || fail "the connect log is not one connect and one disconnect: $(cat "$log")"
grep -q "^Incoming connect from K1ABC at .*(VHF Stream B)"$'\r'"\$" "$log" || fail "no connect record: $(cat "$log")"
grep -q "^Disconnected from K1ABC at .*(VHF Stream B)"$'\r'"\$" "$log" || fail "no disconnect record: $(cat "$log")"

# What the line brought, from kamsim's log of the bytes it sent.
brought=$(python3 - "$KLOG" <<'PY'
import sys
got = bytearray()
for line in open(sys.argv[1], encoding="latin-1"):
    head = line[:15].split()
    if len(head) == 2 and head[1] == "DCE":
        got += bytes(int(h, 16) for h in line[15:63].split())
seen = []
if b"VIA DIGI1,DIGI2,DIGI3,DIGI4,DIGI5,DIGI6,DIGI7,DIGI8\r\n" in got: seen.append("via")
if b"\r\n" in got.split(b"\xc0\xc0S00\xc0", 1)[-1]: seen.append("crlf")
if b"W9BSY busy" in got: seen.append("busy")
if b"FRMR sent: " in got: seen.append("frmr")
if b"\xc0\xc0\xc0\xc0" in got: seen.append("fends")
if any(b"\xc0" + bytes([k]) + b"\xc0" in got or b"\xc0" + bytes([k]) + b"1\xc0" in got for k in b"SDM"):
    seen.append("cut")
if got.count(b"\xc0\xc0S00\xc0") > 1: seen.append("restart")
print(" ".join(seen))
PY
)
echo "the line brought: $brought"
for what in via crlf; do
  case " $brought " in *" $what "*) ;; *) fail "the rough line brought no $what: $brought" ;; esac
done
case " $brought " in *" cut "*|*" fends "*|*" busy "*|*" restart "*) ;;
  *) fail "the rough line brought no cut frame, FEND run, busy station or restart: $brought" ;; esac

# No window believes it is connected: ALT-H leaves without the drop-connects question,
# and no reset notice came (nothing Quorrel believed connected was lost).
screen_text | grep -qF "THE KAM WAS RESET" && fail "a reset notice, though nothing was connected"
keys M-h
wait_label " NORMAL MODE "
screen_text | grep -qF "Do you REALLY want to do this?" && fail "ALT-H asked about connects"
status=$(exit_quorrel)
[ "$status" = 0 ] || fail "exit status $status"
grep -c . "$log" | grep -qx 2 || fail "the connect log changed: $(cat "$log")"
pass
