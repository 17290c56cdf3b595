#!/usr/bin/env bash
# The input line edits as a shell's does, against kamsim on a pseudo-terminal in normal
# mode: the cursor keys and Ctrl-A move in the line, Ctrl-W cuts a word, Ctrl-P recalls a
# line sent before, Home, End and Del at the cursor; only what Enter ends goes out. A file
# name with a letter beyond ASCII is completed with Tab and typed, and the file is sent.
# With CHARSET utf8 a typed letter goes out in UTF-8 and the echo shows it.
source "$(dirname "$0")/lib.sh"

KLOG="$E2E_DIR/kamsim.log"
start_kamsim --log "$KLOG"
dir=$(make_dir editing "COM1 $KAMSIM_PTY")
brag="Br$(printf '\xc3\xa4')ke.brag"
printf 'Rig: KAM and a Dipole\r\n' > "$dir/$brag"

sent_count() { kamlog text | grep -oF -- "$1" | wc -l; }
wait_sent_count() {
  local want=$1 text=$2 i=0
  while [ "$i" -lt 100 ]; do
    [ "$(sent_count "$text")" -ge "$want" ] && return 0
    sleep 0.1; i=$((i + 1))
  done
  fail "'$text' sent $(sent_count "$text") times, expected $want; sent: $(kamlog text)"
}

start_in "$dir" env LC_ALL=C.UTF-8 "$QUORREL_BIN"
wait_for "Press any key to begin....."
keys Space
wait_label " NORMAL MODE "

# A letter put in where the cursor stands; nothing goes out before Enter.
type_text "myall K1ABC"
keys C-a Right Right
type_text "c"
wait_for "mycall K1ABC_" 5
case "$(kamlog text)" in *myall*|*mycall*) fail "a line went out before Enter: $(kamlog text)" ;; esac
keys Enter
wait_sent 'mycall K1ABC\r' 5

# Ctrl-W cuts the word before the cursor.
type_text "ctext hello world"
keys C-w
type_text "there"
wait_for "ctext hello there_" 5
keys Enter
wait_sent 'ctext hello there\r' 5

# Ctrl-P twice: the line before last, edited at its end and sent again.
keys C-p C-p
wait_for "mycall K1ABC_" 5
keys BSpace BSpace BSpace
type_text "XYZ"
keys Enter
wait_sent 'mycall K1XYZ\r' 5

# Home, End, Left and Del.
type_text "bcdx"
keys Home
type_text "a"
keys End Left DC
wait_for "abcd_" 5
keys Enter
wait_sent 'abcd\r' 5

# ALT-B: Tab completes the name from the folder, shown with its own letters.
keys M-b
wait_for "Please enter the brag filename now....(ESC to abort)" 5
type_text "Br"
keys Tab
wait_for "$brag" 5
keys Enter
wait_sent_count 1 'Rig: KAM and a Dipole\r'

# The same name typed, its letter as the terminal sends it (UTF-8).
keys M-b
wait_for "Please enter the brag filename now....(ESC to abort)" 5
type_text "$brag"
keys Enter
wait_sent_count 2 'Rig: KAM and a Dipole\r'

exit_quorrel

# CHARSET utf8: a typed letter goes out as UTF-8, and the KAM's echo of it shows as that
# letter.
printf 'CHARSET utf8\n' >> "$dir/quorrel.cfg"
tmux -S "$E2E_SOCK" kill-session -t main
start_in "$dir" env LC_ALL=C.UTF-8 "$QUORREL_BIN"
wait_for "Press any key to begin....."
keys Space
wait_label " NORMAL MODE "
type_text "ctext Gr$(printf '\xc3\xbc\xc3\x9f')e"
keys Enter
wait_sent 'ctext Gr\xc3\xbc\xc3\x9fe\r' 5
wait_for "ctext Gr$(printf '\xc3\xbc\xc3\x9f')e" 5
exit_quorrel
pass
