#!/usr/bin/env bash
# A new user starts Quorrel in an empty directory: the notice about the program's age,
# the missing configuration with the sample file written, the title screen, the status
# bar, and ALT-X ending the program with exit code 0. Then a terminal closed under a
# running Quorrel leaves no process behind.
source "$(dirname "$0")/lib.sh"

dir="$E2E_DIR/empty"
mkdir -p "$dir"
# COM1's default device is a real serial port; bind it to the simulator from outside.
start_in "$dir" env QUORREL_COM1=sim "$QUORREL_BIN"

wait_for "Press any key to continue......"
keys Space
wait_for "WARNING:  file quorrel.cfg not found!"
wait_for "Using default values:  COM1, 9600 bps"
wait_for "Creating config file for you as an example......"
wait_for "press any key to continue......"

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
wait_for "F1=HELP COM1 9600 8N1"
wait_for " NORMAL MODE "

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
