#!/usr/bin/env bash
# A real KAM's own texts and its restart. In host mode: a station connects, the
# simulated KAM restarts by itself (its reset frame FEND FEND 'S' '0' '0' FEND): the
# status bar loses the callsign, the connect log gets the disconnect record, a notice
# says so until a key (which is not typed), and ALT-H leaves host mode without asking
# about connects. A status frame of two lines ("*** RETRY COUNT EXCEEDED" and
# "*** DISCONNECTED") ends a connection. In normal mode the same reset frame brings a
# one-line notice that the KAM is in host mode.
source "$(dirname "$0")/lib.sh"

# The hex words of a status frame for VHF stream B with a payload, for a raw event.
status_frame_hex() {
  printf 'C0 53 31 42'
  printf '%s' "$1" | od -An -tx1 -v | tr -s ' \n' ' '
  printf ' C0'
}

scenario="$E2E_DIR/restart.scn"
{
  echo "host 2 call 1 B K1ABC"
  echo "host 14 reset"
  echo "host 16 call 1 B W2XYZ"
  echo "host 24 raw $(status_frame_hex $'*** RETRY COUNT EXCEEDED\r*** DISCONNECTED\r')"
} > "$scenario"
dir=$(make_dir restart "COM1 sim" "AUTOLOGFILE connect.log")
log="$dir/connect.log"
start_in "$dir" env QUORREL_SIM_SCENARIO="$scenario" "$QUORREL_BIN"
wait_for "Press any key to begin....."
keys Space
wait_label " NORMAL MODE "
keys M-h
wait_label " HOST CMD:  VHF/A "
# The KAM's answer, its reset frame, has come when its prompt is in the command window;
# whatever it brings is on the screen with it.
wait_for "hcmd:" 8
screen_text | grep -qF "THE KAM WAS RESET" && fail "the reset that ALT-H asked for brought a notice"
go_to_connect " VHF/B (K1ABC)"

# The restart: the connection is gone everywhere.
wait_for "THE KAM WAS RESET:" 12
wait_label " VHF/B "
grep -q "^Disconnected from K1ABC at .*(VHF Stream B)"$'\r'"\$" "$log" || fail "no disconnect record: $(cat "$log")"
type_text "x"
wait_gone "THE KAM WAS RESET:"
sleep 0.3
screen_cells 21 0 79 | grep -q "x" && fail "the key that closed the notice was typed"

# A two-line status frame ends the next connection.
wait_for "INCOMING CONNECT" 12
wait_gone "INCOMING CONNECT" 8
wait_label " VHF/B (W2XYZ)"
wait_for "*** RETRY COUNT EXCEEDED" 10
wait_label " VHF/B "
grep -q "^Disconnected from W2XYZ at " "$log" || fail "no disconnect record for W2XYZ: $(cat "$log")"

# Nothing is connected: ALT-H asks nothing.
keys M-h
wait_label " NORMAL MODE "
screen_text | grep -qF "Do you REALLY want to do this?" && fail "ALT-H asked about connects"
status=$(exit_quorrel)
[ "$status" = 0 ] || fail "exit status $status"
tmux -S "$E2E_SOCK" kill-server

# Normal mode: the reset frame of a KAM that is in host mode.
echo "at 3 raw C0 C0 53 30 30 C0" > "$scenario"
start_in "$dir" env QUORREL_SIM_SCENARIO="$scenario" "$QUORREL_BIN"
wait_for "Press any key to begin....."
keys Space
wait_label " NORMAL MODE "
wait_for "The KAM is in host mode: ALT-H takes Quorrel there." 8
keys M-h
wait_label " HOST CMD:  VHF/A "
wait_gone "The KAM is in host mode"
status=$(exit_quorrel)
[ "$status" = 0 ] || fail "exit status $status"
pass
