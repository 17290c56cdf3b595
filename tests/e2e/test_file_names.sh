#!/usr/bin/env bash
# File names as a Linux user types them, against kamsim on a pseudo-terminal in normal
# mode: a log and a brag file under ~/ in folders of mixed case are the files named
# (the home folder a test folder of its own); the same name in other letters is another
# file, and the notice gives the system's reason; a key file written by a Windows editor,
# with a byte-order mark before its first KEY line, defines that key.
source "$(dirname "$0")/lib.sh"

KLOG="$E2E_DIR/kamsim.log"
start_kamsim --log "$KLOG"
dir=$(make_dir names "COM1 $KAMSIM_PTY" "NORMALECHO 1")
home="$dir/home"
mkdir -p "$home/Logs" "$home/Brag Files"
printf 'Rig: KAM and a Dipole\r\n' > "$home/Brag Files/My.Brag"
printf '\xEF\xBB\xBFKEY F2\r\nmycall FROMBOM\r\n' > "$dir/quorrel.key"

start_in "$dir" env HOME="$home" "$QUORREL_BIN"
wait_for "Press any key to begin....."
keys Space
wait_label " NORMAL MODE "

# The key file's first key.
keys F2
wait_sent 'mycall FROMBOM\r' 5

# ALT-L to ~/Logs/Station.LOG.
keys M-l
wait_for " Please enter the log filename now (ESC to abort)" 5
keys C-y
type_text "~/Logs/Station.LOG"
keys Enter
wait_for " Now logging this stream to:" 3
wait_for "~/Logs/Station.LOG" 2
wait_gone " Now logging this stream to:" 5
[ -f "$home/Logs/Station.LOG" ] || fail "no log file in the home folder: $(ls -R "$home")"

# ALT-B with ~/Brag Files/My.Brag: sent, and echoed (so logged).
keys M-b
wait_for "Please enter the brag filename now....(ESC to abort)" 5
type_text "~/Brag Files/My.Brag"
keys Enter
wait_sent 'Rig: KAM and a Dipole\r' 5

# The name in other letters is no such file.
before=$(kamlog text)
keys M-b
wait_for "Please enter the brag filename now....(ESC to abort)" 5
type_text "~/brag files/my.brag"
keys Enter
wait_for " ERROR OPENING FILE:" 3
wait_for " No such file or directory" 2
keys Space
wait_gone " ERROR OPENING FILE:" 5
[ "$(kamlog text)" = "$before" ] || fail "something was sent for a name in other letters"

keys M-l
wait_for " logging is OFF" 5
wait_gone " logging is OFF" 5
grep -qF "Rig: KAM and a Dipole" "$home/Logs/Station.LOG" || fail "the echoed brag line is not in the log: $(cat -v "$home/Logs/Station.LOG")"
ls "$dir" | grep -qi '^station' && fail "a log file was made in the working folder"

status=$(exit_quorrel)
[ "$status" = 0 ] || fail "exit status $status after ALT-X"
pass
