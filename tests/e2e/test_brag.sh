#!/usr/bin/env bash
# ALT-B in a stream window against kamsim on a pseudo-terminal: K1ABC calls in on VHF
# stream B (the built-in demo); ALT-B asks for the brag file's name, sends every line of
# it to the station as a data line of its own (the empty line too), echoes the lines in
# the window, and the station, which answers each line it gets, copies them one by one.
source "$(dirname "$0")/lib.sh"

CALL=K1ABC
KLOG="$E2E_DIR/kamsim.log"
start_kamsim --log "$KLOG"
dir=$(make_dir brag "COM1 $KAMSIM_PTY")
printf 'Station: Quorrel test\r\n\r\nAntenna: dipole at 10 m\r\n# sent as it stands\r\nPower: 5 W' > "$dir/Brag.TXT"

start_host_mode "$dir"
go_to_connect " VHF/B ($CALL)"
wait_for "Type anything and I will answer." 10

# ALT-B: the prompt, a name of mixed case taken as typed.
keys M-b
wait_for "Please enter the brag filename now....(ESC to abort)" 5
type_text "Brag.TXT"
wait_for "Brag.TXT" 2
keys Enter
wait_gone "Please enter the brag filename" 5

for line in 'Station: Quorrel test' '' 'Antenna: dipole at 10 m' '# sent as it stands' 'Power: 5 W'; do
  wait_sent "\\xc0D1B$line\\r\\xc0" 5
done
wait_sent '\xc0D1BStation: Quorrel test\r\xc0\xc0D1B\r\xc0\xc0D1BAntenna: dipole at 10 m\r\xc0\xc0D1B# sent as it stands\r\xc0\xc0D1BPower: 5 W\r\xc0' 2
# The station copies each line in turn.
for line in 'Station: Quorrel test' 'Antenna: dipole at 10 m' '# sent as it stands' 'Power: 5 W'; do
  wait_for "$CALL copies: $line" 15
done
# The lines were echoed in the window, the empty one as an empty row.
snap
echo_row=-1
for r in $(seq 0 19); do
  if [ "$(cells "$r" 0 20)" = "Station: Quorrel test" ]; then echo_row=$r; break; fi
done
[ "$echo_row" -ge 0 ] || fail "the brag file's first line was not echoed"
[ -z "$(cells $((echo_row + 1)) 0 79 | tr -d ' ')" ] || fail "the empty line did not echo as an empty row"
[ "$(cells $((echo_row + 2)) 0 22)" = "Antenna: dipole at 10 m" ] || fail "third line not echoed after the empty one"

# A file that is not there: the error pop-up, nothing sent.
before=$(kamlog text)
keys M-b
wait_for "Please enter the brag filename now....(ESC to abort)" 5
type_text "missing.txt"
keys Enter
wait_for " ERROR OPENING FILE:" 3
notice_stays_until_key " ERROR OPENING FILE:"
[ "$(screen_cells 21 0 1)" = "  " ] || fail "the key that closed the notice was typed: \"$(screen_cells 21 0 1)\""
[ "$(kamlog text)" = "$before" ] || fail "something was sent for a missing brag file"

status=$(exit_quorrel)
[ "$status" = 0 ] || fail "exit status $status after ALT-X"
pass
