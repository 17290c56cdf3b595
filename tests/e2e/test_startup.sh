#!/usr/bin/env bash
# A new user starts Quorrel in an empty directory: the notice about the program's age,
# the missing configuration with the sample file written and the lines on how to name
# the KAM's device, the title screen, and the program running on the built-in simulator
# (no serial device is opened that the user never named), COM1 SIM on the status bar,
# ALT-X ending the program with exit code 0. Then a terminal closed under a running
# Quorrel leaves no process behind.
source "$(dirname "$0")/lib.sh"

dir="$E2E_DIR/empty"
mkdir -p "$dir"
# A serial device opened anyway would be told in the simulator's place; none is named.
start_in "$dir" env -u QUORREL_COM1 QUORREL_SIM_LOG="$E2E_DIR/sim.log" "$QUORREL_BIN"

wait_for "Press any key to continue......"
keys Space
wait_for "WARNING:  file quorrel.cfg not found!"
wait_for "Using default values:  COM1, 9600 bps"
wait_for "Creating config file for you as an example......"
wait_for "press any key to continue......"
# After the messages of the missing file, before the key prompt: how to name the device,
# where the annotated sample is, and that this run is on the simulator.
first_run=$(screen_text | sed -n '/^Creating config file/,/^press any key/p')
for line in \
  "To use your KAM, name its device in quorrel.cfg (COM1 /dev/ttyUSB0) or on the" \
  "command line (quorrel /dev/ttyUSB0); COM1 sim runs the built-in simulator." \
  "An annotated sample: " \
  "This time Quorrel starts on the built-in simulator (COM1 SIM on the status bar)."; do
  grep -qF -- "$line" <<<"$first_run" || fail "the first-run notice lacks: $line"
done
sample=$(grep -o 'An annotated sample: .*' <<<"$first_run" | sed 's/An annotated sample: //')
[ -f "$sample" ] || fail "the annotated sample named, $sample, is not there"
grep -q '^COM1 /dev/ttyUSB0' "$sample" || fail "$sample is not the annotated sample"

expected=$(printf '%s\r\n' \
  "# Sample config file for Quorrel --- note that" \
  "# only a few of the config options are shown" \
  "# here....there are MANY more things you can" \
  "# do from within this file!" "#" \
  "# Please see the documentation for more info" \
  "# about the format of this file." "" \
  "PORTSPEED: 9600" \
  "COMMPORT: 1" | od -An -tx1)
actual=$(od -An -tx1 "$dir/quorrel.cfg")
[ "$expected" = "$actual" ] || fail "sample quorrel.cfg differs: $(cat -A "$dir/quorrel.cfg")"

keys Space
wait_for "Press any key to begin....."
wait_for "A Host-Mode terminal program for the Kantronics All Mode (KAM)"
keys Space
wait_for "F1=HELP COM1 SIM"
wait_for " NORMAL MODE "
type_text "mycall"
keys Enter
wait_for "MYCALL NOCALL"
grep -q DTE "$E2E_DIR/sim.log" || fail "the simulator heard nothing"

status=$(exit_quorrel)
[ "$status" = 0 ] || fail "exit status $status after ALT-X"

# A terminal closed under a running Quorrel: the program ends, nothing is left behind.
tmux -S "$E2E_SOCK" kill-server
start_in "$dir" env QUORREL_COM1=sim "$QUORREL_BIN"
wait_for "Press any key to continue......"
keys Space
wait_for "Press any key to begin....."
keys Space
wait_for " NORMAL MODE "
pid=$(program_pid)
[ -n "$pid" ] || fail "no quorrel process found"
tmux -S "$E2E_SOCK" kill-server
for _ in $(seq 50); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then fail "quorrel (pid $pid) still runs after its terminal closed"; fi
if pgrep -f "^$QUORREL_BIN" | grep -q .; then
  # Only our own children count: check processes started in our directory.
  for p in $(pgrep -f "^$QUORREL_BIN"); do
    [ "$(readlink "/proc/$p/cwd" 2>/dev/null)" = "$dir" ] && fail "a quorrel process (pid $p) was left behind"
  done
fi
pass
