#!/usr/bin/env bash
# The stream-window dialogs in host mode against kamsim on a pseudo-terminal, with a quiet
# scenario (no station calls in): ALT-W opens a window for VHF stream C behind the
# command window; ALT-Z marks it connected to N0CALL; ALT-T sets its PACLEN to 20, so a
# line typed there goes out in frames of at most 20 bytes; ALT-N on the connected window
# asks first, n keeps it and y lets it move to HF stream D; ALT-S shows the specials
# menu under its " Specials " bar (tmux reports mouse clicks) and h sends FEND 'X' FEND.
source "$(dirname "$0")/lib.sh"

KLOG="$E2E_DIR/kamsim.log"
printf '%s\n' 'name quiet' > "$E2E_DIR/quiet.scn"

# Wait until a frame (in the notation of kamlog frames) has gone out.
wait_frame() {
  local want=$1 i=0
  while [ "$i" -lt 50 ]; do
    kamlog frames | grep -qxF -- "$want" && return 0
    sleep 0.1; i=$((i + 1))
  done
  fail "no frame \"$want\" sent; frames: $(kamlog frames | tr '\n' '|')"
}

start_kamsim --scenario "$E2E_DIR/quiet.scn" --log "$KLOG"
dir=$(make_dir dialogs "COM1 $KAMSIM_PTY")
start_host_mode "$dir"

# ALT-W: port, then stream; the new window opens behind the command window.
keys M-w
wait_for "Is the new window for VHF or HF? [v/h]"
wait_for "(ESC to abort)"
keys x v
wait_for " Please enter the new stream now (ESC to abort)"
wait_for " Use 0 (zero) for unproto or A-Z:"
keys c
wait_gone "Please enter the new stream"
wait_label " HOST CMD:  VHF/A "
keys PageDown
wait_label " HOST MONITOR "
keys PageDown
wait_label " VHF/C "

# ALT-W with ESC at the first question: nothing opens (PgDn goes round to the command window).
keys M-w
wait_for "Is the new window for VHF or HF? [v/h]"
keys Escape
wait_gone "Is the new window for VHF or HF?"
keys PageDown
wait_label " HOST CMD:  VHF/A "
keys PageUp
wait_label " VHF/C "

# ALT-Z: connected, to N0CALL; the field shows 21 positions of shade.
keys M-z
wait_for "Is this window's stream really connected? [y/n]"
keys y
wait_for " Please enter the new callsign now (ESC to abort)"
snap
[ "$(cells 9 12 32)" = "$(printf '░%.0s' {1..21})" ] ||
  [ "$(cells 9 12 32)" = "$(printf '▒%.0s' {1..21})" ] || fail "callsign field is \"$(cells 9 12 32)\""
type_text "N0CALL"
keys Enter
wait_gone "Please enter the new callsign"
wait_label " VHF/C (N0CALL)"

# ALT-T: PACLEN 20; a 30-character line goes out as 19 + 11 characters and CR.
keys M-t
wait_for " Please enter the new PACLEN now (ESC to abort)"
wait_for " (Maximum 78) "
type_text "20"
keys Enter
wait_gone "Please enter the new PACLEN"
LINE=abcdefghijklmnopqrstuvwxyz0123
type_text "$LINE"
keys Enter
wait_frame "D1Cabcdefghijklmnopqrs"
wait_frame 'D1Ctuvwxyz0123\r'

# ALT-N on the connected window: the warning; n changes nothing, y goes on to HF stream D.
keys M-n
wait_for " WARNING:  CONNECTS ACTIVE ON THIS STREAM "
wait_for "  Do you REALLY want to do this? [y/N]"
keys n
wait_gone "CONNECTS ACTIVE"
wait_label " VHF/C (N0CALL)"
keys M-n
wait_for " WARNING:  CONNECTS ACTIVE ON THIS STREAM "
keys y
wait_for "Change this window to VHF or HF? [v/h]"
keys h
wait_for " Please enter the new stream now (ESC to abort)"
keys d
wait_gone "Please enter the new stream"
wait_label " HF/D (N0CALL)"

# ALT-S: the menu hangs below the " Specials " bar; h returns the HF port to packet.
keys M-s
wait_for " Enter transmit mode"
snap
[ "$(cells 1 1 10)" = " Specials " ] || fail "menu bar row is \"$(cells 1 0 20)\""
[ "$(cells 4 2 21)" = " Enter transmit mode" ] || fail "first item row is \"$(cells 4 0 40)\""
[ "$(cells 8 2 37)" = " Clear the transmit buffer in KAM HF" ] || fail "fifth item row is \"$(cells 8 0 40)\""
[ "$(cells 9 0 0)" = "╚" ] || fail "menu of five items does not end on row 9: \"$(cells 9 0 40)\""
[ "$(cells 9 40 40)" = "╝" ] || fail "menu is not 41 columns wide: \"$(cells 9 0 45)\""
keys h
wait_gone " Enter transmit mode"
wait_frame 'X'

status=$(exit_quorrel)
[ "$status" = 0 ] || fail "exit status $status after ALT-X"
pass
