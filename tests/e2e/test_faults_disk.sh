#!/usr/bin/env bash
# A full disk and a read-only folder, as a user meets them: Quorrel runs in a folder on a
# small file system of its own (a tmpfs), against the built-in simulated KAM, with a log
# file, a saved scrollback file and a QSO log already there. The disk fills up while the
# command window is logged (a scrollback save into the same file made before): the log's
# write stops with its notice and keeps what the save added; a scrollback save (with its
# reason, and no empty new file left) and a QSO entry are refused with theirs. Then the folder turns read-only: logging to a new
# file, a save and a QSO entry are refused again. Every file keeps what it held, and the
# program goes on answering keys and showing what the KAM says until ALT-X.
# Mounting needs root; without it the test is skipped.
source "$(dirname "$0")/lib.sh"

disk="$E2E_DIR/disk"
mkdir -p "$disk"
mount -t tmpfs -o size=256k quorrel-e2e "$disk" 2>/dev/null || skip "cannot mount a tmpfs here (needs root)"
unmount() { umount -l "$disk" 2>/dev/null || true; e2e_cleanup; }
trap unmount EXIT

printf '%s\r\n' "COM1 sim" "LOGFILE qso.log" > "$disk/quorrel.cfg"
: > "$disk/ignore.ver"
# Each file fills its last page on the disk, so that whatever is added needs room the
# full disk no longer has.
python3 - "$disk" <<'PY'
import sys
def write(name, head, line, tail=""):
    pad = 4096 - len(head) - len(tail)
    body = (line * (pad // len(line) + 1))[:pad]
    open(sys.argv[1] + "/" + name, "w", newline="").write(head + body + tail)
write("old.log", "an old log line\r\n", "more of the old log\r\n")
write("saved.txt", "a scrollback saved before\r\n", "saved line\r\n")
write("qso.log", "*** Quorrel QSO LOG ***\r\nCallsign: K1ABC\r\nComments: ", "x", "\r\n\r\n\r\n")
PY
for f in old.log saved.txt qso.log; do cp "$disk/$f" "$E2E_DIR/$f.before"; done

# The file is as it was, or (the log) begins with all it held.
unchanged() { cmp -s "$disk/$1" "$E2E_DIR/$1.before" || fail "$1 changed: $(cat -v "$disk/$1" | head -c 300)"; }
begins_as_before() {
  local n; n=$(stat -c %s "$E2E_DIR/$1.before")
  cmp -s -n "$n" "$disk/$1" "$E2E_DIR/$1.before" || fail "$1 lost what it held: $(cat -v "$disk/$1" | head -c 300)"
}
# A command typed and the simulated KAM's answer seen.
command_answered() {
  type_text "$1"; keys Enter
  wait_for "$2" 10
}
# ALT-G in normal mode: a callsign into the form, ESC, the offered qso.log taken.
qso_entry() {
  keys M-g
  wait_for "< Quorrel QSO Logger >" 5
  keys C-y; type_text "$1"
  wait_for "$1" 5
  keys Escape
  wait_for "   Please enter the filename now, or if you're" 5
  wait_for " qso.log" 3
  keys Enter
}
# The scrollback viewer's save to a name, then back to the window.
save_scrollback() {
  keys Up
  wait_for " SCROLLBACK...press ESC to exit (S to Save)" 5
  keys s
  wait_for " Please enter the filename now (ESC to abort)" 3
  keys C-y; type_text "$1"; keys Enter
  wait_for "$2" 5
  keys Space # an error stays until a key, which closes it and goes no further
  wait_gone "$2" 5
  wait_for " SCROLLBACK...press ESC to exit (S to Save)" 3
  keys Escape
  wait_gone " SCROLLBACK...press ESC" 3
}

start_in "$disk" "$QUORREL_BIN"
wait_for "Press any key to begin....." 10
keys Space
wait_label " NORMAL MODE "

# Logging the command window into the old log, text flowing.
keys M-l
wait_for " Please enter the log filename now (ESC to abort)" 5
keys C-y; type_text "old.log"; keys Enter
wait_for " Now logging this stream to:" 3
wait_gone " Now logging this stream to:" 5
command_answered "mycall" "MYCALL"
i=0
until grep -qF "MYCALL" "$disk/old.log"; do
  [ "$i" -lt 30 ] || fail "logging did not reach the file"
  sleep 0.1; i=$((i + 1))
done

# Other writers of the file being logged: a scrollback save, then a line from outside
# that leaves only a few bytes of the file's last page free. What they added stays when
# the log's own write fails later.
save_scrollback "old.log" " Now saving buffer to:"
# The log's own text after the save reaches the file: so does a command's answer after it.
seen=$(grep -c "MYCALL" "$disk/old.log")
command_answered "mycall" "MYCALL"
i=0
until [ "$(grep -c "MYCALL" "$disk/old.log")" -gt "$seen" ]; do
  [ "$i" -lt 50 ] || fail "the log's text after the save did not reach old.log"
  sleep 0.1; i=$((i + 1))
done
grep -qF "scrollback buffer save closed" "$disk/old.log" || fail "the save did not reach old.log"
size=$(stat -c %s "$disk/old.log")
pad=$(( (4096 - size % 4096 - 10 + 4096) % 4096 ))
[ "$pad" -ge 3 ] || pad=$((pad + 4096))
printf '%*s\r\n' $((pad - 2)) '' | tr ' ' 'z' >> "$disk/old.log"
cp "$disk/old.log" "$E2E_DIR/old.log.before"

# The disk fills up. Text goes on flowing; the next write of the log fails.
dd if=/dev/zero of="$disk/filler" bs=4k 2>/dev/null || true
[ "$(df --output=avail "$disk" | tail -n 1 | tr -d ' ')" -le 4 ] || fail "the disk did not fill up"
# (The log's last page on the disk still takes text: the KAM's help, until it is full.
# The notice stays about a second: the screen is watched all the while.)
told=""
for i in $(seq 40); do
  type_text "help"; keys Enter
  for j in $(seq 15); do
    screen=$(screen_text)
    if grep -qF " ERROR WRITING LOGFILE:" <<<"$screen"; then told=$screen; break 2; fi
    sleep 0.1
  done
done
[ -n "$told" ] || fail "no notice when the log could not be written"
grep -qF "No space left on device" <<<"$told" || fail "the notice gives no reason: $told"
grep -qF "old.log" <<<"$told" || fail "the notice names no file: $told"
notice_stays_until_key " ERROR WRITING LOGFILE:"
begins_as_before old.log
command_answered "mycall" "MYCALL"

save_scrollback "saved.txt" " ERROR WRITING FILE:"
unchanged saved.txt
# A save to a new file: the notice gives the reason, and no empty file stays behind.
keys Up
wait_for " SCROLLBACK...press ESC to exit (S to Save)" 5
keys s
wait_for " Please enter the filename now (ESC to abort)" 3
keys C-y; type_text "new-save.txt"; keys Enter
wait_for " ERROR WRITING FILE:" 5
wait_for " No space left on device" 2
keys Space
wait_gone " ERROR WRITING FILE:" 5
keys Escape
wait_gone " SCROLLBACK...press ESC" 3
[ ! -e "$disk/new-save.txt" ] || fail "the failed save left new-save.txt behind"
qso_entry "W1AW"
wait_for " ERROR WRITING QSO LOG:" 5
wait_for "No space left on device" 3
keys Space
wait_gone " ERROR WRITING QSO LOG:" 5
unchanged qso.log

# Room again, but the folder is read-only now.
rm -f "$disk/filler"
mount -o remount,ro "$disk" || fail "could not make the folder read-only"
keys M-l
wait_for " Please enter the log filename now (ESC to abort)" 5
keys C-y; type_text "new.log"; keys Enter
wait_for " ERROR OPENING LOGFILE:" 5
keys Space
wait_gone " ERROR OPENING LOGFILE:" 5
[ ! -e "$disk/new.log" ] || fail "new.log was made in a read-only folder"
save_scrollback "saved.txt" " ERROR OPENING FILE:"
unchanged saved.txt
qso_entry "G3XYZ"
wait_for " ERROR WRITING QSO LOG:" 5
wait_for "Read-only file system" 3
keys Space
wait_gone " ERROR WRITING QSO LOG:" 5
unchanged qso.log
begins_as_before old.log

# Still answering: a command and its answer, then the orderly end.
command_answered "mycall" "MYCALL"
keys M-x
i=0
while [ -n "$(program_pid)" ]; do
  [ "$i" -lt 100 ] || fail "program did not end after ALT-X"
  screen=$(screen_text)
  if grep -qF "[Y/n]" <<<"$screen" || grep -qF "[y/N]" <<<"$screen"; then keys y; sleep 0.3; fi
  sleep 0.1; i=$((i + 1))
done
[ "$(wait_exit 5)" = 0 ] || fail "exit status not 0"
pass
