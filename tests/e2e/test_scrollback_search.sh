#!/usr/bin/env bash
# Searching the scrollback as a user does, against kamsim on a pseudo-terminal: K1ABC
# calls in on VHF stream A and sends 2000 lines, two of them naming W9XYZ; in the viewer
# '?' and the callsign bring the one 1500 lines up into view, near the middle, with the
# callsign highlighted and "line N of M" on the bar; n finds the next older one; a text
# that is in no line beeps (the WAV file that stands in for the speaker grows) and the
# bar says "not found".
source "$(dirname "$0")/lib.sh"

CALL=K1ABC
{
  echo "name search"
  echo "host 1 call 1 A $CALL"
  for i in $(seq 1 2000); do
    case $i in
      200|500) echo "+0 say 1 A \"traffic line $i de w9xyz k\"" ;;
      *) echo "+0 say 1 A \"traffic line $i\"" ;;
    esac
  done
} > "$E2E_DIR/search.scn"

start_kamsim --scenario "$E2E_DIR/search.scn" --speed 115200
dir=$(make_dir search "COM1 $KAMSIM_PTY" "PORTSPEED 115200" "CAPBUFF 5000" "MORSESPEED 0" \
  "SOUND wav sounds.wav")
QUORREL_SOUND="wav:$dir/sounds.wav"
start_host_mode "$dir"
go_to_connect " VHF/A ($CALL)"
wait_for "traffic line 2000" 30

keys Up
wait_for " SCROLLBACK...press ESC to exit (S to Save) / ? n N search" 5

# The bar's "line N of M".
bar_line() { screen_cells 20 0 79 | grep -o 'line [0-9]* of [0-9]*' || true; }
# The row (0-19) showing a text, or nothing.
row_of_text() { screen_text | head -n 20 | grep -nF -- "$1" | head -n 1 | cut -d: -f1 | awk '{print $1 - 1}'; }

keys '?'
wait_for "ESC abandons" 3
type_text "W9XYZ"
keys Enter
wait_for "traffic line 500 de w9xyz k" 5
row=$(row_of_text "traffic line 500 de w9xyz k")
[ "$row" -ge 8 ] && [ "$row" -le 11 ] || fail "the line found is on row $row, not near the middle"
where=$(bar_line)
[ -n "$where" ] || fail "the bar tells no line: $(screen_cells 20 0 79)"
n=$(echo "$where" | awk '{print $2}'); m=$(echo "$where" | awk '{print $4}')
[ $((m - n)) -ge 1500 ] && [ $((m - n)) -le 1510 ] || fail "\"$where\": the line found is not 1500 lines up"
# The callsign stands out: the terminal is told other colours just before it.
tmux -S "$E2E_SOCK" capture-pane -p -e -t main | sed -n "$((row + 1))p" | grep -qP '\e\[[0-9;]*mw9xyz' ||
  fail "the callsign is not highlighted: $(tmux -S "$E2E_SOCK" capture-pane -p -e -t main | sed -n "$((row + 1))p" | cat -v)"

keys n
wait_for "traffic line 200 de w9xyz k" 5
where2=$(bar_line)
n2=$(echo "$where2" | awk '{print $2}')
[ $((n - n2)) = 300 ] || fail "n gave \"$where2\" after \"$where\""

before=$(stat -c %s "$dir/sounds.wav")
keys '?'
wait_for "ESC abandons" 3
type_text "VE3QRP"
keys Enter
wait_for "not found" 3
i=0
until [ "$(stat -c %s "$dir/sounds.wav")" -gt "$before" ]; do
  [ "$i" -lt 50 ] || fail "no beep for a text that is not there"
  sleep 0.1; i=$((i + 1))
done
screen_text | grep -qF "traffic line 200 de w9xyz k" || fail "the view moved on a search that found nothing"

keys Escape
wait_gone " SCROLLBACK...press ESC" 3
status=$(exit_quorrel)
[ "$status" = 0 ] || fail "exit status $status after ALT-X"
pass
