#!/usr/bin/env bash
# What the screen shows of a logged window is on the disk within a second: in normal mode
# against the built-in simulated KAM, the command window is logged, and for lines typed at
# moments spread over the clock's seconds, the KAM's echo of each ("cmd:" and the line) is
# in the log file at most a second after the screen shows it (a busy machine's delays
# included).
source "$(dirname "$0")/lib.sh"

dir=$(make_dir latency "COM1 sim")
LOG="$dir/latency.log"
start_in "$dir" "$QUORREL_BIN"
wait_for "Press any key to begin....." 10
keys Space
wait_label " NORMAL MODE "
keys M-l
wait_for " Please enter the log filename now (ESC to abort)" 5
keys C-y; type_text "latency.log"; keys Enter
wait_for " Now logging this stream to:" 3
wait_gone " Now logging this stream to:" 5

worst=0
for n in 1 2 3 4 5 6; do
  word="round${n}x"
  type_text "$word"; keys Enter
  # The KAM's echo of the whole word on the screen, then the time until the file holds it.
  i=0
  until screen_text | grep -qF "cmd:$word"; do
    [ "$i" -lt 200 ] || fail "the screen never showed $word"
    sleep 0.02; i=$((i + 1))
  done
  shown=$EPOCHREALTIME
  i=0
  until grep -qF "$word" "$LOG" 2>/dev/null; do
    [ "$i" -lt 150 ] || fail "$word did not reach the log file within 3 s"
    sleep 0.02; i=$((i + 1))
  done
  took=$(elapsed "$shown" "$EPOCHREALTIME")
  echo "round $n: on the disk $took s after the screen showed it"
  worst=$(awk -v a="$worst" -v b="$took" 'BEGIN { print (b > a) ? b : a }')
  sleep "0.$((n * 17 % 10))3" # the next line at another point of the clock's second
done
awk -v w="$worst" 'BEGIN { exit !(w <= 1.0) }' || fail "logged text reached the disk up to $worst s after the screen showed it"
[ "$(exit_quorrel)" = 0 ] || fail "exit status not 0"
pass
