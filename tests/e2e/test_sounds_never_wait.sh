#!/usr/bin/env bash
# Nothing waits for a sound. With the speaker off, a station calls in (the demo's K1ABC,
# about 3 s after host mode begins): while the incoming-connect pop-up is up the clock
# runs, the connect text reaches the command window, and the first key closes the
# pop-up without being typed, the next ones are typed. Then ALT-X ends the program at
# once: the N of leaving host mode and the 73 (3.2 s of Morse) are not waited for.
source "$(dirname "$0")/lib.sh"

CALL=K1ABC
dir=$(make_dir off "COM1 sim")
QUORREL_SOUND=off start_host_mode "$dir"

wait_for "INCOMING CONNECT" 15
# The clock shows a new second while the pop-up is up, and the connect text is in.
first=$(clock_time)
i=0
while [ "$(clock_time)" = "$first" ]; do
  [ "$i" -lt 30 ] || fail "the clock stood still under the pop-up"
  sleep 0.1; i=$((i + 1))
done
screen_text | grep -qF "INCOMING CONNECT" || fail "the pop-up went before the clock moved"
wait_for "*** CONNECTED" 2

keys x
wait_gone "INCOMING CONNECT" 2
[ "$(screen_cells 21 0 1)" = "  " ] || fail "the key that closed the pop-up was typed: \"$(screen_cells 21 0 1)\""
type_text "after"
wait_for "after" 2
[[ "$(screen_cells 21 0 5)" =~ ^after[\ _]$ ]] || fail "input line is \"$(screen_cells 21 0 5)\""
keys BSpace BSpace BSpace BSpace BSpace

# ALT-X, the questions answered (the drop-connects one too, K1ABC being connected).
keys M-x
i=0 asked=""
while [ -n "$(program_pid)" ]; do
  [ "$i" -lt 100 ] || fail "program did not end after ALT-X"
  screen=$(screen_text)
  if grep -qF "Do you REALLY want to do exit now? [Y/n]" <<<"$screen" ||
    grep -qF "Do you REALLY want to do this? [y/N]" <<<"$screen"; then
    keys y; asked=$EPOCHREALTIME
  fi
  sleep 0.1; i=$((i + 1))
done
[ -n "$asked" ] || fail "no exit question"
status=$(wait_exit 5)
ended=$EPOCHREALTIME
[ "$status" = 0 ] || fail "exit status $status after ALT-X"
echo "ended $(elapsed "$asked" "$ended") s after the exit question was answered"
at_least 3 "$asked" "$ended" && fail "the end waited $(elapsed "$asked" "$ended") s for sounds nobody hears"
pass
