#!/usr/bin/env bash
# The scrollback buffer as a user meets it, against kamsim on a pseudo-terminal in
# normal mode: thirty commands and the KAM's answers scroll the command window; UP-ARROW
# opens the viewer on the same page, UP-ARROW scrolls back a line, HOME shows the top of
# the buffer; S saves the buffer to a file named in its pop-up; ESC returns to the
# window. The saved file holds the stamps and every line, CR LF ended.
source "$(dirname "$0")/lib.sh"

start_kamsim
dir=$(make_dir scrollback "COM1 $KAMSIM_PTY")
start_in "$dir" "$QUORREL_BIN"
wait_for "Press any key to begin....."
keys Space
wait_label " NORMAL MODE "
wait_for "cmd:" 5

for i in $(seq 1 30); do
  type_text "frob$i"
  keys Enter
  wait_for "cmd:frob$i" 5
done
wait_for "EH?" 5
sleep 0.5
window=$(screen_text | head -n 20)

# UP-ARROW: the viewer's bar, and the same page as the window.
keys Up
wait_for " SCROLLBACK...press ESC to exit (S to Save)" 5
[ "$(screen_text | head -n 20)" = "$window" ] || fail "the viewer's first page differs from the window"
top=$(screen_cells 0 0 79)
keys Up
i=0
until [ "$(screen_cells 1 0 79)" = "$top" ]; do
  [ "$i" -lt 30 ] || fail "UP-ARROW did not scroll down one row"
  sleep 0.1; i=$((i + 1))
done
keys Home
wait_for "*** TOP OF BUFFER ***" 3
[ "$(screen_cells 0 0 20)" = "*** TOP OF BUFFER ***" ] || fail "the marker is not on row 0"

# S: the file-name pop-up; the name typed, Enter saves.
keys s
wait_for " Please enter the filename now (ESC to abort)" 3
keys C-y
type_text "saved.txt"
keys Enter
wait_for " Now saving buffer to:" 3
wait_gone " Now saving buffer to:" 5
wait_for " SCROLLBACK...press ESC to exit (S to Save)" 2
keys Escape
wait_gone " SCROLLBACK...press ESC" 3
wait_label " NORMAL MODE "
[ "$(screen_text | head -n 20)" = "$window" ] || fail "ESC did not bring the window back"

python3 - "$dir/saved.txt" <<'PY' || fail "saved file reads wrong: $(cat -v "$dir/saved.txt" | head -n 12)"
import re, sys
data = open(sys.argv[1], "rb").read().decode("latin-1")
stamp = r"\r\nQuorrel:  scrollback buffer save %s at \d\d [A-Z][a-z][a-z] \d{4} at \d\d:\d\d:\d\d\r\n\r\n"
m = re.fullmatch(stamp % "opened" + r"((?:[^\r\n]*\r\n)*)" + stamp % "closed", data)
if not m:
    print(repr(data[:300]))
    sys.exit(1)
lines = m.group(1).split("\r\n")[:-1]
for i in range(1, 31):
    if "cmd:frob%d" % i not in lines:
        print("missing line cmd:frob%d" % i)
        sys.exit(1)
if lines.count("EH?") < 30:
    print("EH? lines:", lines.count("EH?"))
    sys.exit(1)
PY

status=$(exit_quorrel)
[ "$status" = 0 ] || fail "exit status $status after ALT-X"
pass
