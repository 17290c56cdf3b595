#!/usr/bin/env bash
# Function keys as a user meets them, against kamsim on a pseudo-terminal: the startup
# file goes out at start-up, comments skipped and a '\' line joined with Ctrl-V; F2 defined in
# quorrel.key sends its text; ALT-K edits ALT F3 in the editor, saves the table over
# quorrel.key after the overwrite question, loads the file again, and ALT-F3 then sends
# the two lines its ']' separates; an undefined key says so; the exit file goes out at
# the end.
source "$(dirname "$0")/lib.sh"

KLOG="$E2E_DIR/kamsim.log"
start_kamsim --log "$KLOG"
dir=$(make_dir fkeys "COM1 $KAMSIM_PTY" "INITFILE init.txt" "EXITFILE exit.txt")
printf 'KEY F2\r\nhello there\r\n' > "$dir/quorrel.key"
printf '# set up the KAM\r\nmonitor off\r\nctext Hello\\\r\nthere\r\n' > "$dir/init.txt"
printf '# leaving\r\nmonitor on\r\n' > "$dir/exit.txt"

start_in "$dir" "$QUORREL_BIN"
wait_for "Press any key to begin....."
keys Space
wait_label " NORMAL MODE "
wait_for "cmd:" 5
wait_sent 'monitor off\rctext Hello\x16\rthere\r' 5
[ "$(kamlog text)" = 'monitor off\rctext Hello\x16\rthere\r' ] ||
  fail "start-up sent: $(kamlog text)"

# F2 sends its definition as a line.
keys F2
wait_sent 'hello there\r' 5

# An undefined key beeps and says so in the window.
keys F7
wait_for "F7 NOT DEFINED!" 5

# ALT-K, A: the ALT group's editor, with the key file's name.
keys M-k
wait_for "Save function keys to file" 5
keys a
wait_for "< Quorrel Function Keys >" 5
wait_for "CURRENT FILE:  quorrel.key" 2
wait_for "Press PgDn when you're done, or ESC to abort" 2
keys Down Down
type_text "mycall TEST]monitor off"
wait_for "mycall TEST]monitor off" 3
keys PageDown
wait_gone "< Quorrel Function Keys >" 5

# K saves: the name prompt offers quorrel.key; the file exists, so the warning asks.
wait_for "Save function keys to file" 5
keys k
wait_for "Please enter the f-key filename now (ESC to abort)" 5
wait_for " quorrel.key" 2
keys Enter
wait_for "File quorrel.key exists!" 5
wait_for "Overwrite existing file? [y/N]" 2
keys y
wait_gone "Overwrite existing file?" 5
wait_for "Save function keys to file" 5
keys e
wait_gone "Save function keys to file" 5

want=$(printf 'KEY F2\r\nhello there\r\n\r\nKEY ALT F3\r\nmycall TEST]monitor off\r\n')
got=$(cat "$dir/quorrel.key")
[ "$got" = "$want" ] || fail "saved key file: $(od -c "$dir/quorrel.key" | head -n 8)"

# L loads the file again; the editor shows the same definitions.
keys M-k
wait_for "Load new function key file" 5
keys l
wait_for "Please enter the f-key filename now (ESC to abort)" 5
keys Enter
wait_gone "Please enter the f-key filename" 5
keys a
wait_for "< Quorrel Function Keys >" 5
wait_for "mycall TEST]monitor off" 3
keys Escape
wait_gone "< Quorrel Function Keys >" 5
keys f
wait_for "< Quorrel Function Keys >" 5
wait_for "hello there" 3
wait_for "RESERVED" 2
keys Escape
wait_gone "< Quorrel Function Keys >" 5
keys Escape
wait_gone "Load new function key file" 5

# ALT-F3 sends its two lines, F2 still its own.
keys M-F3
wait_sent 'hello there\rmycall TEST\rmonitor off\r' 5
keys F2
wait_sent 'monitor off\rhello there\r' 5

status=$(exit_quorrel)
[ "$status" = 0 ] || fail "exit status $status after ALT-X"
wait_sent 'hello there\rmonitor on\r' 5
pass
