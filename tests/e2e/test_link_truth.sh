#!/usr/bin/env bash
# What the screen and the connect log say is what the KAM said, against the in-process
# simulated KAM sending the exact bytes of a real line: link texts in data frames (a
# station typing "*** DISCONNECTED", "*** CONNECTED to N0BOSS", a line whose first word is
# the call) change nothing; status frames for streams the KAM does not have are shown in
# the command window as they came and change nothing; a long status frame ("FRMR sent: "
# and thirty hex bytes, then "*** DISCONNECTED") ends the link; "***K4ABC busy" and
# "*** DISCONNECTED" on a stream that never connected log nothing; a reset frame right
# after a frame cut in its header ends every connection.
source "$(dirname "$0")/lib.sh"

# The hex words of a frame: kind, port and stream characters, then the payload.
frame_hex() {
  printf 'C0 %s' "$(printf '%s' "$1" | od -An -tx1 -v | tr -s ' \n' ' ')"
  printf '%s' "$2" | od -An -tx1 -v | tr -s ' \n' ' '
  printf ' C0'
}
hex=""
for i in $(seq 30); do hex+="4F "; done

scenario="$E2E_DIR/truth.scn"
{
  echo "host 2 call 1 A K1ABC"
  echo "host 9 raw $(frame_hex D1A $'*** DISCONNECTED\r')"
  echo "host 9.2 raw $(frame_hex D1A $'*** CONNECTED to N0BOSS\r')"
  echo "host 9.4 raw $(frame_hex S1a $'*** CONNECTED to PIRATE\r')"
  echo "host 9.6 raw $(frame_hex S3A $'*** DISCONNECTED\r')"
  echo "host 9.8 raw $(frame_hex IZ0 '')"
  echo "host 10 raw $(frame_hex D1A $'K1ABC disconnected you? just kidding\r')"
  echo "host 14 raw $(frame_hex S1A "FRMR sent: $hex"$'\r*** DISCONNECTED\r')"
  echo "host 15 raw $(frame_hex S1C $'***K4ABC busy\r*** DISCONNECTED\r')"
  echo "host 17 call 1 D K2DEF"
  echo "host 26 raw C0 44 31 C0 C0 53 30 30 C0"
} > "$scenario"
dir=$(make_dir truth "COM1 sim" "AUTOLOGFILE connect.log")
log="$dir/connect.log"
lines() { grep -c . "$log" 2>/dev/null || true; }
start_in "$dir" env QUORREL_SIM_SCENARIO="$scenario" "$QUORREL_BIN"
wait_for "Press any key to begin....."
keys Space
wait_label " NORMAL MODE "
keys M-h
wait_label " HOST CMD:  VHF/A "
go_to_connect " VHF/A (K1ABC)"

# The station's lines: shown, and nothing else.
wait_for "K1ABC disconnected you? just kidding" 15
screen_text | grep -qF "*** DISCONNECTED" || fail "the station's line is not shown"
screen_text | grep -qF "*** CONNECTED to N0BOSS" || fail "the station's line is not shown"
wait_label " VHF/A (K1ABC)"
[ "$(lines)" = 1 ] || fail "text in data frames reached the connect log: $(cat "$log")"

# The long status frame ends the link.
wait_label " VHF/A " 10
grep -q "^Disconnected from K1ABC at .*(VHF Stream A)"$'\r'"\$" "$log" || fail "no disconnect record: $(cat "$log")"

# The busy station's disconnect logs nothing; the next connect is the next line.
wait_for "INCOMING CONNECT" 15
[ "$(lines)" = 3 ] || fail "the connect log is not connect, disconnect, connect: $(cat "$log")"
grep -q "^Incoming connect from K2DEF at .*(VHF Stream D)"$'\r'"\$" "$log" || fail "no connect record for K2DEF: $(cat "$log")"
grep -q "^Disconnected from  " "$log" && fail "a disconnect with no call: $(cat "$log")"

# The reset frame after the cut header.
wait_for "THE KAM WAS RESET:" 15
grep -q "^Disconnected from K2DEF at .*(VHF Stream D)"$'\r'"\$" "$log" || fail "no disconnect record for K2DEF: $(cat "$log")"
[ "$(lines)" = 4 ] || fail "the connect log: $(cat "$log")"
keys Space
wait_gone "THE KAM WAS RESET:"

# The command window: the frames of streams the KAM does not have, as they came.
keys Home
wait_label " HOST CMD:  VHF/A "
wait_for "S1a*** CONNECTED to PIRATE" 5
screen_text | grep -qF "S3A*** DISCONNECTED" || fail "the frame of port 3 is not shown as it came"
screen_text | grep -qF "IZ0hcmd:" || fail "the information frame of port Z is not shown as it came"
screen_text | grep -qF "S00" && fail "the reset frame was shown as text"

# Nothing is connected: ALT-H asks nothing.
keys M-h
wait_label " NORMAL MODE "
screen_text | grep -qF "Do you REALLY want to do this?" && fail "ALT-H asked about connects"
status=$(exit_quorrel)
[ "$status" = 0 ] || fail "exit status $status"
pass
