#!/usr/bin/env bash
# Signals that would end the process end Quorrel in order, as SIGTERM does: for each of
# them, Quorrel runs against kamsim on a pseudo-terminal, holding the device's lock
# file; after the signal the program has ended, the terminal is back as
# it was (the alternate screen off, echo and line editing on), the signal is named on it,
# the exit status is 128 plus the signal's number, and the lock file is gone.
source "$(dirname "$0")/lib.sh"

locks="$E2E_DIR/locks"
mkdir -p "$locks"

for sig in QUIT USR1 USR2 ALRM XCPU XFSZ VTALRM PROF TERM; do
  start_kamsim
  dir=$(make_dir "run-$sig" "COM1 $KAMSIM_PTY")
  real=$(readlink -f "$KAMSIM_PTY")
  real=${real#/dev/}
  lock="$locks/LCK..${real//\//_}"
  # The terminal's settings are recorded once Quorrel has ended.
  start_in "$dir" env QUORREL_LOCK_DIR="$locks" bash -c '"$1"; s=$?; stty -a > stty.txt; exit $s' \
    e2e "$QUORREL_BIN"
  wait_for "Press any key to begin....." 30
  keys Space
  wait_label " NORMAL MODE " 10
  [ -e "$lock" ] || fail "SIG$sig: no lock file $lock while Quorrel runs"
  pid=$(pgrep -P "$(program_pid)" | head -n 1)
  [ -n "$pid" ] || fail "SIG$sig: no quorrel process found"
  kill -s "$sig" "$pid"
  status=$(wait_exit 10)
  [ "$status" = $((128 + $(kill -l "$sig"))) ] || fail "SIG$sig: exit status $status"
  wait_for "quorrel: ended by SIG$sig" 5
  [ "$(tmux -S "$E2E_SOCK" display-message -p -t main '#{alternate_on}')" = 0 ] ||
    fail "SIG$sig: the alternate screen is still on"
  grep -qw -- "-echo" "$dir/stty.txt" && fail "SIG$sig: echo left off: $(cat "$dir/stty.txt")"
  grep -qw -- "-icanon" "$dir/stty.txt" && fail "SIG$sig: line editing left off"
  [ -e "$lock" ] && fail "SIG$sig: the lock file was left behind"
  tmux -S "$E2E_SOCK" kill-server
  kill "${E2E_PIDS[-1]}" 2>/dev/null || true
done
pass
