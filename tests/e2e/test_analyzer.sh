#!/usr/bin/env bash
# The protocol analyzer as a user meets it, against kamsim on a pseudo-terminal: W1ABC
# calls in on VHF stream A and its data opens a stream window; ALT-A there opens the
# analyzer behind it; a line typed in the stream window then shows in the analyzer as
# [FEND]D1Ahi[\r][FEND] in the echo colour (yellow), and the station's answer, received,
# in the window's own colour (green).
source "$(dirname "$0")/lib.sh"

CALL=W1ABC
cat > "$E2E_DIR/analyzer.scn" <<SCN
name analyzer
host 1 call 1 A $CALL
+0.5 say 1 A "Hello from $CALL"
SCN

start_kamsim --scenario "$E2E_DIR/analyzer.scn"
dir=$(make_dir analyzer "COM1 $KAMSIM_PTY" "MYCALL N0CALL")
start_in "$dir" "$QUORREL_BIN"
wait_for "Press any key to begin....."
keys Space
wait_label " NORMAL MODE "

# ALT-A in normal mode is not offered: the label stays.
keys M-a
sleep 0.3
wait_label " NORMAL MODE "

keys M-h
wait_label " HOST CMD:  VHF/A "
go_to_connect " VHF/A ($CALL)"
wait_for "Hello from $CALL" 5

# ALT-A: the analyzer opens behind the stream window, which stays current.
keys M-a
sleep 0.3
wait_label " VHF/A ($CALL)"
type_text "hi"
keys Enter
wait_for "$CALL copies: hi" 10

# PgDn reaches the analyzer: the sent frame and the received answer as tokens.
keys PageDown
wait_label " PROTOCOL ANALYZER "
wait_for '[FEND]D1Ahi[\r][FEND]' 5
wait_for "[FEND]D1A$CALL copies: hi[\\r][FEND]" 5

# The colours: the sent frame's tokens follow a yellow foreground (ECHOFG 14), the
# received frame's a green one (STREAMFG 2).
coloured=$(tmux -S "$E2E_SOCK" capture-pane -e -p -t main | head -n 20)
python3 - "$coloured" "$CALL" <<'PY' || fail "analyzer colours wrong: $(printf '%s' "$coloured" | cat -v | head -n 3)"
import re, sys
screen, call = sys.argv[1], sys.argv[2]
sgr = re.compile(r"\x1b\[([0-9;]*)m")
# Walk the screen keeping the foreground in force; note it for the start of each token run.
def fg_at(text, want):
    fg = None
    pos = 0
    for m in sgr.finditer(text):
        chunk = text[pos:m.start()]
        if want in chunk:
            return fg
        for p in m.group(1).split(";"):
            if p.isdigit() and (30 <= int(p) <= 37 or 90 <= int(p) <= 97 or int(p) in (0, 39)):
                fg = int(p)
        pos = m.end()
    return fg if want in text[pos:] else "missing"
sent = fg_at(screen, "[FEND]D1Ahi[\\r][FEND]")
rcvd = fg_at(screen, "[FEND]D1A%s copies: hi[\\r][FEND]" % call)
ok = sent == 93 and rcvd == 32
print("sent fg", sent, "received fg", rcvd)
sys.exit(0 if ok else 1)
PY

# ALT-A again while it is open does nothing; ALT-D on it closes it.
keys M-a
sleep 0.3
wait_label " PROTOCOL ANALYZER "
keys M-d
wait_label " HOST CMD:  VHF/A "

status=$(exit_quorrel)
[ "$status" = 0 ] || fail "exit status $status after ALT-X"
pass
