#!/usr/bin/env bash
# A file that never ends (a device named at the brag or command-file prompt) keeps
# Quorrel sending, but a SIGTERM still ends it in order, with status 0 and the lock
# file gone.
source "$(dirname "$0")/lib.sh"

locks="$E2E_DIR/locks"
mkdir -p "$locks"

for key in M-b M-f; do
  start_kamsim
  dir=$(make_dir "run-$key" "COM1 $KAMSIM_PTY")
  lock="$locks/LCK..$(basename "$KAMSIM_PTY")"
  start_in "$dir" env QUORREL_LOCK_DIR="$locks" "$QUORREL_BIN"
  wait_for "Press any key to begin....."
  keys Space
  wait_label " NORMAL MODE "
  keys "$key"
  wait_for "(ESC to abort)"
  keys C-y
  type_text "/dev/zero"
  keys Enter
  sleep 1
  pid=$(program_pid)
  [ -n "$pid" ] || fail "$key: no quorrel process found"
  kill -s TERM "$pid"
  status=$(wait_exit 10)
  [ "$status" = 0 ] || fail "$key: exit status $status after SIGTERM while sending /dev/zero"
  [ -e "$lock" ] && fail "$key: the lock file was left behind"
  tmux -S "$E2E_SOCK" kill-server
  kill "${E2E_PIDS[-1]}" 2>/dev/null || true
done
pass
