#!/usr/bin/env bash
# The command window's log keeps the lines the screen shows when the KAM's status texts
# and a CW speed report arrive in host mode: each text ends its line before the "hcmd: "
# prompt, in the log as on the screen, against kamsim on a pseudo-terminal.
source "$(dirname "$0")/lib.sh"

cat > "$E2E_DIR/status.scn" <<'SCN'
name status lines
host 1 call 1 A W1ABC
host 2 cws 20
host 3 hangup 1 A
SCN

start_kamsim --scenario "$E2E_DIR/status.scn"
dir=$(make_dir status "COM1 $KAMSIM_PTY" "MYCALL N0CALL")
LOG="$dir/cmd.log"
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
wait_for "INCOMING CONNECT" 15
wait_gone "INCOMING CONNECT" 8
wait_for "*** DISCONNECTED" 10
screen_text | grep -q 'CONNECTED to W1ABC *$' || fail "the connect text does not end its line on the screen"

keys M-l
wait_for " logging is OFF" 5
wait_gone " logging is OFF" 5

python3 - "$LOG" <<'PY' || fail "log file reads wrong: $(od -c "$LOG")"
import re, sys
data = open(sys.argv[1], "rb").read().decode("latin-1")
stamp = r"\r\nQuorrel:  log %s on \d\d [A-Z][a-z][a-z] \d{4} at \d\d:\d\d:\d\d\r\n\r\n"
want = (stamp % "opened"
        + re.escape("*** CONNECTED to W1ABC\r\nhcmd: \r\n"
                    "CWS 20\r\n\r\nhcmd: \r\n"
                    "*** DISCONNECTED\r\nhcmd: \r\n")
        + stamp % "closed")
if not re.fullmatch(want, data):
    print(repr(data))
    sys.exit(1)
PY

status=$(exit_quorrel)
[ "$status" = 0 ] || fail "exit status $status"
pass
