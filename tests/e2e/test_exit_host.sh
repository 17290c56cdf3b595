#!/usr/bin/env bash
# ALT-X in host mode with a connected stream, against kamsim on a pseudo-terminal running
# its demo (K1ABC calls in on VHF stream B about 3 s after host mode begins): the exit
# question has its three rows, 'n' returns to the program, ESC abandons the question (the
# program and host mode go on), and 'h' ends it with the KAM left in host mode, so kamsim
# never sees FEND 'Q' FEND.
source "$(dirname "$0")/lib.sh"

KLOG="$E2E_DIR/kamsim.log"

# How many times Quorrel sent FEND 'Q' FEND, from kamsim's log (direction DTE; each log
# line is a 15-character head and up to 16 hex bytes in the next 48 columns).
quit_frames() {
  python3 - "$KLOG" <<'PY'
import sys
sent = bytearray()
with open(sys.argv[1], encoding="latin-1") as f:
    for line in f:
        head = line[:15].split()
        if len(head) == 2 and head[1] == "DTE":
            sent += bytes(int(h, 16) for h in line[15:63].split())
print(bytes(sent).count(b"\xc0Q\xc0"))
PY
}

QUESTION="Do you REALLY want to do exit now? [Y/n]"

start_kamsim --log "$KLOG"
dir=$(make_dir exithost "COM1 $KAMSIM_PTY")
start_host_mode "$dir"
wait_for "INCOMING CONNECT" 15
wait_gone "INCOMING CONNECT" 8
keys PageDown PageDown
wait_label " VHF/B (K1ABC)"

# The question: from the stream window, window 0 becomes current first.
keys M-x
wait_for "$QUESTION" 5
snap
[ "$(cells 7 18 18)$(cells 7 62 62)$(cells 12 18 18)$(cells 12 62 62)" = "╔╗╚╝" ] ||
  fail "exit question's corners not at 18,7 and 62,12"
rows=("$QUESTION" "(Press 'h' to exit & leave KAM in HOST)" "You have connects active:  I'd use 'h'" "")
for r in 0 1 2 3; do
  [ "$(cells $((8 + r)) 19 61)" = "$(centred "${rows[$r]}" 43)" ] ||
    fail "exit question row $r is \"$(cells $((8 + r)) 19 61)\", expected \"${rows[$r]}\" centred"
done
keys n
wait_gone "$QUESTION"
wait_label " HOST CMD:  VHF/A "
[ -n "$(program_pid)" ] || fail "'n' ended the program"

# ESC abandons the question: the program stays, and so does host mode.
keys M-x
wait_for "$QUESTION" 5
keys Escape
wait_gone "$QUESTION"
wait_label " HOST CMD:  VHF/A "
sleep 1
[ -n "$(program_pid)" ] || fail "ESC at the exit question ended the program"
[ "$(quit_frames)" = 0 ] || fail "ESC at the exit question took the KAM out of host mode"

# 'h': the program ends, the KAM stays in host mode.
keys M-x
wait_for "$QUESTION" 5
keys h
status=$(wait_exit 15)
[ "$status" = 0 ] || fail "exit status $status after 'h'"
sleep 0.5
[ "$(quit_frames)" = 0 ] || fail "Quorrel sent FEND 'Q' FEND although 'h' was pressed"
grep -q "DTE" "$KLOG" || fail "kamsim logged nothing from Quorrel"
pass
