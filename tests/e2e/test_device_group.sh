#!/usr/bin/env bash
# A user who may not open the KAM's device: kamsim's pseudo-terminal made a device of
# the group dialout, mode 660, and Quorrel run as a user without that group. The start
# ends with status 1 after the screen's console lines, saying that the device cannot be
# opened, why, that the user must be in the group dialout, and to log in again. A user
# whom the system lists in the group but whose login does not hold it yet (added since)
# is told to log out and in again. Dropping to another user needs root.
source "$(dirname "$0")/lib.sh"

[ "$(id -u)" = 0 ] || skip "needs root to run Quorrel as a user without the device's group"
command -v setpriv >/dev/null || skip "needs setpriv"
getent group dialout >/dev/null || skip "no group dialout here"

start_kamsim
chgrp dialout "$KAMSIM_PTY"
chmod 0660 "$KAMSIM_PTY"

dir=$(make_dir nogroup "COM1 $KAMSIM_PTY" "SOUND off")
chmod 0777 "$dir"
chmod o+x "$E2E_DIR"

# Start Quorrel as a user (setpriv's arguments) and read what it says once it ended.
refused_as() {
  local what=$1; shift
  start_in "$dir" setpriv "$@" --clear-groups env HOME="$dir" QUORREL_LOCK_DIR="$dir" "$QUORREL_BIN"
  local status
  status=$(wait_exit 15)
  [ "$status" = 1 ] || fail "$what: exit status $status"
  SAID=$(tmux -S "$E2E_SOCK" capture-pane -p -S - -t main)
  grep -qF "Error opening comm port:  COM1 at 9600 bps" <<<"$SAID" || fail "$what: no opening error"
  grep -qF "quorrel: cannot open $KAMSIM_PTY: Permission denied" <<<"$SAID" || fail "$what: the reason is not told"
  tmux -S "$E2E_SOCK" kill-server
}

# ---- nobody, in no group ----
refused_as "nobody" --reuid=65534 --regid=65534
grep -qF "$KAMSIM_PTY belongs to the group dialout: to use it, you must be in that group" <<<"$SAID" ||
  fail "nobody: the group is not named"
grep -qF "then log out and in again." <<<"$SAID" || fail "nobody: logging in again is not said"

# ---- a user the system lists in dialout, on a login from before ----
command -v useradd >/dev/null || skip "needs useradd for the second case"
user="qe2e$$"
useradd -M -N -d "$dir" -s /bin/sh -G dialout "$user"
trap 'userdel "$user" 2>/dev/null || true; e2e_cleanup' EXIT
uid=$(id -u "$user")
gid=$(id -g "$user")
refused_as "$user" --reuid="$uid" --regid="$gid"
grep -qF "You are in the group dialout that $KAMSIM_PTY belongs to" <<<"$SAID" ||
  fail "$user: the membership waiting for a login is not told"
grep -qF "log out and in again" <<<"$SAID" || fail "$user: logging in again is not said"

# The same user with the group on its login opens the device.
start_in "$dir" setpriv --reuid="$uid" --regid="$gid" --init-groups env HOME="$dir" QUORREL_LOCK_DIR="$dir" "$QUORREL_BIN"
wait_for "Press any key to begin....." 15
keys Space
wait_for "F1=HELP COM1 9600 8N1"
status=$(exit_quorrel)
[ "$status" = 0 ] || fail "$user with the group: exit status $status after ALT-X"
pass
