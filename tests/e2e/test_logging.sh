#!/usr/bin/env bash
# Stream logging as a user meets it, against kamsim on a pseudo-terminal: in the window
# of W1ABC, who called in on VHF stream A, ALT-L offers VHF_ST_A.2 and logs to it; the
# station's answers reach the file within about a second, before logging ends; ALT-L
# again closes it. The file reads as a conversation: the stamps, the speaker headers
# with both callsigns, CR LF line ends. Logging again and ending the program with
# SIGTERM still closes the file with its stamp.
source "$(dirname "$0")/lib.sh"

CALL=W1ABC
cat > "$E2E_DIR/logging.scn" <<SCN
name logging
reply $CALL weather "Sunny here, 22 C."
host 1 call 1 A $CALL
+0.5 say 1 A "Hello from $CALL"
SCN

start_kamsim --scenario "$E2E_DIR/logging.scn"
dir=$(make_dir logging "COM1 $KAMSIM_PTY" "MYCALL N0CALL")
LOG="$dir/VHF_ST_A.2"
start_host_mode "$dir"
go_to_connect " VHF/A ($CALL)"
wait_for "Hello from $CALL" 5

# ALT-L: the prompt with the offered name; Enter takes it.
keys M-l
wait_for " Please enter the log filename now (ESC to abort)" 5
wait_for "VHF_ST_A.2" 2
keys Enter
wait_for " Now logging this stream to:" 3
wait_gone " Now logging this stream to:" 5

type_text "weather?"
keys Enter
wait_for "Sunny here, 22 C." 10
# The idle path writes logged text out soon: the answer is in the file while logging goes on.
i=0
until grep -qF "Sunny here, 22 C." "$LOG" 2>/dev/null; do
  [ "$i" -lt 25 ] || fail "the answer did not reach the log file within 2.5 s"
  sleep 0.1; i=$((i + 1))
done

keys M-l
wait_for " logging is OFF" 5
wait_gone " logging is OFF" 5

python3 - "$LOG" "$CALL" <<'PY' || fail "log file reads wrong: $(cat -v "$LOG")"
import re, sys
data = open(sys.argv[1], "rb").read().decode("latin-1")
call = sys.argv[2]
stamp = r"\r\nQuorrel:  log %s on \d\d [A-Z][a-z][a-z] \d{4} at \d\d:\d\d:\d\d\r\n\r\n"
want = (stamp % "opened"
        + re.escape("\r\n********  And thus did N0CALL speak  ********\r\nweather?\r\n")
        + re.escape("\r\n*******  And thus did speak %s  ********\r\n" % call)
        + re.escape("Sunny here, 22 C.\r\n")
        + stamp % "closed")
if not re.fullmatch(want, data):
    print(repr(data))
    sys.exit(1)
PY

# Logging again, then SIGTERM: the program ends in order and the log gets its stamp.
keys M-l
wait_for " Please enter the log filename now (ESC to abort)" 5
keys Enter
wait_gone " Now logging this stream to:" 5
pid=$(program_pid)
[ -n "$pid" ] || fail "no program pid"
kill -TERM "$pid"
wait_exit 10 >/dev/null
[ "$(grep -c "Quorrel:  log opened" "$LOG")" = 2 ] || fail "no second opening stamp"
[ "$(grep -c "Quorrel:  log closed" "$LOG")" = 2 ] || fail "SIGTERM left the log without its closing stamp: $(cat -v "$LOG")"
tail -c 4 "$LOG" | od -c | grep -q '\\r  \\n  \\r  \\n' || fail "the log does not end with the stamp's empty line"
pass
