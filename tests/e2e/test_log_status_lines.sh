#!/usr/bin/env bash
# The logs keep the lines the screen shows when the KAM's status texts, a CW speed report
# and AMTOR's information frames arrive in host mode, against kamsim on a pseudo-terminal:
# in the command window each text ends its line before the "hcmd: " prompt; in the HF
# unproto window the lines the program starts around its own texts are in the log too,
# and "Now Information ..." is one line there as on the screen.
source "$(dirname "$0")/lib.sh"

cat > "$E2E_DIR/status.scn" <<'SCN'
name status lines
host 6 cws 20
host 7 amtor-call W2XYZ
+1 amtor-say hello
+1 amtor-over
host 11 call 1 A W1ABC
host 13 hangup 1 A
SCN

start_kamsim --scenario "$E2E_DIR/status.scn"
dir=$(make_dir status "COM1 $KAMSIM_PTY" "MYCALL N0CALL")
LOG="$dir/cmd.log" HFLOG="$dir/HF_ST_0.2"
start_in "$dir" "$QUORREL_BIN"
wait_for "Press any key to begin....."
keys Space
wait_label " NORMAL MODE "

keys M-l
wait_for " Please enter the log filename now (ESC to abort)" 5
keys C-y
type_text "cmd.log"
keys Enter
wait_gone " Now logging this stream to:" 5

keys M-h
wait_label " HOST CMD:  VHF/A "
# The HF unproto window (number 2), logged under the offered name.
keys M-w
wait_for "Is the new window for VHF or HF? [v/h]" 5
keys h
wait_for " Use 0 (zero) for unproto or A-Z:" 5
keys 0
keys PageDown
keys PageDown
wait_label " HF/0 "
keys M-l
wait_for "HF_ST_0.2" 5
keys Enter
wait_gone " Now logging this stream to:" 5
wait_for "Now Information Sending Station (ISS)" 15
wait_for "INCOMING CONNECT" 15
wait_gone "INCOMING CONNECT" 8
keys Home
wait_for "*** DISCONNECTED" 10
screen_text | grep -q 'CONNECTED TO W1ABC *$' || fail "the connect text does not end its line on the screen"
status=$(exit_quorrel)
[ "$status" = 0 ] || fail "exit status $status"

python3 - "$LOG" "$HFLOG" <<'PY' || fail "a log file reads wrong: $(od -c "$LOG"; od -c "$HFLOG")"
import re, sys
stamp = r"\r\nQuorrel:  log %s on \d\d [A-Z][a-z][a-z] \d{4} at \d\d:\d\d:\d\d\r\n\r\n"
wants = {
    # What the KAM says to the switch before it is in host mode (its echo and
    # answer, between frames), then its reset frame: an empty status line and its prompt.
    sys.argv[1]: "intface host\r\nINTFACE was TERMINAL\r\ncmd:reset\r\n"
                 "\r\nhcmd: \r\n"
                 "CWS 20\r\n\r\nhcmd: \r\n"
                 "<LINKED>\r\nhcmd: \r\n"
                 "*** CONNECTED TO W1ABC\r\nhcmd: \r\n"
                 "*** DISCONNECTED\r\nhcmd: \r\n",
    sys.argv[2]: "\r\n\r\nCW Speed LOCKED at 20 wpm\r\n"
                 "<LINKED>\r\n"
                 "\r\nNow Information Receiving Station (IRS)\r\n"
                 "hello\r\n"
                 "\r\nNow Information Sending Station (ISS)\r\n",
}
bad = False
for path, text in wants.items():
    data = open(path, "rb").read().decode("latin-1")
    if not re.fullmatch(stamp % "opened" + re.escape(text) + stamp % "closed", data):
        print(path, repr(data))
        bad = True
sys.exit(1 if bad else 0)
PY

pass
