#!/usr/bin/env bash
# Files that would hold the program: a device (/dev/zero) or a FIFO named at the brag or
# command-file prompt is refused with the reason; a long brag file sent while the KAM
# takes nothing (kamsim stopped, so that the pseudo-terminal and the transmit queue fill
# up) leaves the clock running and the keys working: ALT-X asks its question, ESC stops
# the sending after a whole line and says how many went out, and exactly those reach
# the KAM; ALT-X then ends the program in the middle of a sending.
source "$(dirname "$0")/lib.sh"

KLOG="$E2E_DIR/kamsim.log"
start_kamsim --log "$KLOG"
KAMSIM=${E2E_PIDS[-1]}
dir=$(make_dir endless "COM1 $KAMSIM_PTY")
mkfifo "$dir/fifo"
for i in $(seq 1 12000); do printf 'line %s of a brag file long enough to take a while at 9600 bps\r\n' "$i"; done > "$dir/long.txt"
start_in "$dir" "$QUORREL_BIN"
wait_for "Press any key to begin....."
keys Space
wait_label " NORMAL MODE "

# A device and a FIFO are refused at once, by both prompts.
for key in M-b M-f; do
  for name in /dev/zero fifo; do
    keys "$key"
    wait_for "(ESC to abort)" 5
    keys C-y
    type_text "$name"
    keys Enter
    wait_for " ERROR OPENING FILE:" 3
    wait_for " not a regular file" 2
    keys Space
    wait_gone " ERROR OPENING FILE:" 5
  done
done

clock() { screen_cells 20 57 79; }

# The KAM takes nothing from now on, and the brag file long.txt is sent: it waits for
# the line.
send_to_a_kam_that_takes_nothing() {
  kill -STOP "$KAMSIM"
  keys M-b
  wait_for "Please enter the brag filename now....(ESC to abort)" 5
  type_text "long.txt"
  keys Enter
  wait_for " Now sending file:" 3
  sleep 1
}

send_to_a_kam_that_takes_nothing
first=$(clock)
i=0
until [ "$(clock)" != "$first" ]; do
  [ "$i" -lt 50 ] || fail "the clock stood still while the file waited for the line"
  sleep 0.1; i=$((i + 1))
done
# ALT-X asks; n stays, and the sending goes on waiting.
keys M-x
wait_for "Do you REALLY want to do exit now? [Y/n]" 5
keys n
wait_gone "Do you REALLY want to do exit now?" 5
wait_for " Now sending file:" 3
# ESC stops it: the notice tells how many lines went out.
keys Escape
wait_for " Sending stopped:" 5
told=$(screen_text | grep -o '[0-9]* lines sent' | grep -o '^[0-9]*')
[ -n "$told" ] && [ "$told" -gt 0 ] && [ "$told" -lt 12000 ] || fail "no count of the lines sent (got '$told')"
wait_gone " Sending stopped:" 5
kill -CONT "$KAMSIM"
# Exactly the lines told reach the KAM, each whole.
want=""
i=0
while :; do
  got=$(kamlog text)
  [ "$(grep -o 'of a brag file long enough to take a while at 9600 bps\\r' <<<"$got" | wc -l)" -ge "$told" ] && break
  [ "$i" -lt 150 ] || fail "the KAM never got the $told lines"
  sleep 0.2; i=$((i + 1))
done
sleep 1
got=$(kamlog text)
count=$(grep -o 'of a brag file long enough to take a while at 9600 bps\\r' <<<"$got" | wc -l)
[ "$count" = "$told" ] || fail "the KAM got $count lines, the notice said $told"
tail=${got: -80}
[[ "$tail" == *"line $told of a brag file long enough to take a while at 9600 bps\\r" ]] || fail "the last line is not whole: $tail"

# ALT-X in the middle of a sending ends the program.
send_to_a_kam_that_takes_nothing
keys M-x
wait_for "Do you REALLY want to do exit now? [Y/n]" 5
keys y
wait_for "Press ESC to abort and exit program immediately" 10
kill -CONT "$KAMSIM"
status=$(wait_exit 20)
[ "$status" = 0 ] || fail "exit status $status after ALT-X while sending"
pass
