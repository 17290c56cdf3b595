#!/usr/bin/env bash
# A quorrel.cfg that is there but cannot be read: a FIFO (which must not hold the start),
# then a file of settings the user may not read. Each time the console names the file
# and the reason, start-up goes on with the defaults after a key, and the file is left
# exactly as it was.
source "$(dirname "$0")/lib.sh"

# One start: the message, a key, the title screen, the status bar with the defaults,
# ALT-X.
start_with_unreadable() {
  local what=$1 reason=$2 dir=$3; shift 3
  tmux -S "$E2E_SOCK" kill-server 2>/dev/null || true
  start_in "$dir" "$@"
  wait_for "WARNING:  file quorrel.cfg cannot be read: $reason" 20
  wait_for "Using default values:  COM1, 9600 bps"
  wait_for "press any key to continue......"
  screen_text | grep -qF "Creating config file" && fail "$what: the sample is offered"
  keys Space
  wait_for "Press any key to begin....."
  keys Space
  wait_label " NORMAL MODE "
  wait_for "COM1 SIM"
  local status
  status=$(exit_quorrel)
  [ "$status" = 0 ] || fail "$what: exit status $status after ALT-X"
}

dir=$(make_dir fifo)
mkfifo "$dir/quorrel.cfg"
start_with_unreadable "FIFO" "it is a FIFO, not a file" "$dir" env QUORREL_COM1=sim "$QUORREL_BIN"
[ -p "$dir/quorrel.cfg" ] || fail "FIFO: quorrel.cfg is no longer the FIFO"

# Settings the user may not read. Root reads any file, so as root the program runs as
# the user nobody.
dir=$(make_dir noperm "PORTSPEED 4800")
before=$(od -An -tx1 "$dir/quorrel.cfg")
chmod 0200 "$dir/quorrel.cfg"
chmod 0777 "$dir"
chmod o+x "$E2E_DIR"
if [ "$(id -u)" = 0 ]; then
  command -v setpriv >/dev/null || fail "setpriv is needed to run as another user"
  start_with_unreadable "no permission" "Permission denied" "$dir" \
    setpriv --reuid=65534 --regid=65534 --clear-groups env QUORREL_COM1=sim HOME="$dir" "$QUORREL_BIN"
else
  start_with_unreadable "no permission" "Permission denied" "$dir" env QUORREL_COM1=sim "$QUORREL_BIN"
fi
chmod 0600 "$dir/quorrel.cfg"
[ "$(od -An -tx1 "$dir/quorrel.cfg")" = "$before" ] || fail "no permission: quorrel.cfg was changed"
pass
