#!/usr/bin/env bash
# The KAM's device goes away under a running Quorrel and comes back: COM1 names a
# symbolic link that stands for the device node; the KAM is kamsim on a pseudo-terminal.
# When kamsim ends (its pseudo-terminal closes), a pop-up names the device, the port
# label shows it, the lock file goes, and keys keep working however much is typed (it
# goes nowhere). A new kamsim bound under the same path is found again within a few
# seconds: a notice, the label back, the lock taken again, and lines reach the new KAM
# (and nothing typed meanwhile does). Gone again, ALT-X in host mode ends the program
# at once.
source "$(dirname "$0")/lib.sh"

LINK="$E2E_DIR/kam"
LOCKS="$E2E_DIR/locks"
mkdir -p "$LOCKS"

# The lock file of the device a link leads to: it is named after the device
# (/dev/pts/7: LCK..pts_7), never after the link.
lock_of() {
  local real
  real=$(readlink -f "$1")
  real=${real#/dev/}
  printf '%s/LCK..%s\n' "$LOCKS" "${real//\//_}"
}
printf '%s\n' "name quiet: nobody calls" > "$E2E_DIR/quiet.scn"

# Start a kamsim with its own log and bind the link to its pseudo-terminal; sets KAMSIM_PID.
kamsim_behind_link() {
  KLOG="$E2E_DIR/$1.log"
  start_kamsim --scenario "$E2E_DIR/quiet.scn" --log "$KLOG"
  KAMSIM_PID=${E2E_PIDS[-1]}
  ln -sfn "$KAMSIM_PTY" "$LINK"
  LOCK=$(lock_of "$LINK")
}

# End the running kamsim: its pseudo-terminal closes under Quorrel, and the path names
# nothing, as a device node goes with its device (the pseudo-terminal's number may soon
# serve another program).
unplug() {
  rm -f "$LINK"
  stop_kamsim
}

# CPU time (user + system, in clock ticks) the program has used so far.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

wait_gone_popup() {
  wait_for "THE KAM'S DEVICE IS GONE:" 5
  wait_for "$LINK" 2
  wait_for "F1=HELP COM1 GONE" 2
}

kamsim_behind_link first
dir=$(make_dir gone "COM1 $LINK")
start_in "$dir" env QUORREL_LOCK_DIR="$LOCKS" "$QUORREL_BIN"
wait_for "Press any key to begin....."
keys Space
wait_label " NORMAL MODE "
wait_for "F1=HELP COM1 9600 8N1"
pid=$(program_pid)
[ -n "$pid" ] || fail "no quorrel process"
[ -e "$LOCK" ] || fail "no lock file $LOCK while the device is open"
[ ! -e "$LOCKS/LCK..kam" ] || fail "a lock file named after the link"

unplug
wait_gone_popup
[ ! -e "$LOCK" ] && [ ! -L "$LOCK" ] || fail "the lock file stays while the device is gone"

# Keys keep working: the first key only closes the pop-up (it is not typed); more than
# half the transmit queue's worth of lines goes nowhere, and the keyboard is still read.
type_text "x"
wait_gone "THE KAM'S DEVICE IS GONE:" 3
[ "$(screen_cells 21 0 1)" = "  " ] || fail "the key that closed the pop-up was typed: \"$(screen_cells 21 0 1)\""
for n in $(seq 70); do
  type_text "$(printf 'typed while gone %02d: the quick brown fox jumps over the lazy dog!' "$n")"
  keys Enter
done
type_text "still typing"
wait_for "still typing" 10
keys Enter
# Nothing spins while the device is gone.
before=$(cpu_ticks "$pid")
sleep 3
after=$(cpu_ticks "$pid")
[ $((after - before)) -lt 60 ] || fail "Quorrel used $((after - before)) clock ticks of CPU in 3 s while the device was gone"
[ "$(screen_cells 20 0 21)" = "$(printf '%-22s' 'F1=HELP COM1 GONE')" ] || fail "port label is \"$(screen_cells 20 0 21)\""

# The device is back under the same path.
kamsim_behind_link second
wait_for "THE KAM'S DEVICE IS BACK:" 8
wait_for "F1=HELP COM1 9600 8N1" 5
[ "$(cat "$LOCK" 2>/dev/null)" = "$(printf '%10d' "$pid")" ] || fail "lock file after the reopening: \"$(cat "$LOCK" 2>/dev/null)\""
wait_gone "THE KAM'S DEVICE IS BACK:" 5
# A command to the new KAM, which echoes it after its prompt.
type_text "mycall"
keys Enter
wait_for "cmd:mycall" 5
wait_kamlog 'mycall\r' 3 text

# Gone again: ALT-X in host mode (FEND 'Q' FEND queued for nobody) ends the program
# without waiting for a drain that cannot happen.
keys M-h
wait_label " HOST CMD:  VHF/A "
unplug
wait_gone_popup
keys Escape
wait_gone "THE KAM'S DEVICE IS GONE:" 3
keys M-x
i=0
until [ -s "$E2E_DIR/exit.status" ]; do
  [ "$i" -lt 50 ] || fail "the program did not end within 5 s of ALT-X with the device gone"
  if screen_text | grep -qF "Do you REALLY want to do exit now? [Y/n]"; then keys y; fi
  sleep 0.1; i=$((i + 1))
done
status=$(wait_exit 1)
[ "$status" = 0 ] || fail "exit status $status after ALT-X with the device gone"
[ ! -e "$LOCK" ] || fail "the lock file stays after the end"
pass
