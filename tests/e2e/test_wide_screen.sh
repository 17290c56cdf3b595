#!/usr/bin/env bash
# Quorrel in a terminal of 132x43: the title screen and the help page centred on the
# whole screen, the status bar on row 38 (port label at the left, the mode label centred,
# the clock at the right edge), the input line on rows 39-42, received text that wraps
# at the last column, the incoming-connect pop-up centred, and the scrollback viewer
# filling the window area above its bar, its lines wrapped at its width.
E2E_COLS=132
E2E_ROWS=43
source "$(dirname "$0")/lib.sh"

LONG="QST de W1AW: $(printf 'the long bulletin %02d. ' $(seq 1 9))"
scn="$E2E_DIR/wide.scn"
{
  echo "name wide screen"
  for i in $(seq 1 50); do echo "host 0.5 monitor 1 W1AW>QST \"short line $i\""; done
  echo "host 1 monitor 1 W1AW>QST \"$LONG\""
  echo "host 6 call 1 B K1ABC"
} > "$scn"
dir=$(make_dir wide "COM1 sim")
start_in "$dir" env QUORREL_SIM_SCENARIO="$scn" "$QUORREL_BIN"

# The title screen: its 80x25 box centred, from column 26, row 9.
wait_for "Press any key to begin....."
snap
[[ "$(cells 9 26 26)$(cells 9 105 105)$(cells 33 26 26)$(cells 33 105 105)" =~ ^(┌┐└┘|\+\+\+\+)$ ]] ||
  fail "the title screen is not centred: corners \"$(cells 9 26 26)$(cells 9 105 105)$(cells 33 26 26)$(cells 33 105 105)\""
keys Space
wait_label " NORMAL MODE "
snap
[ "$(cells 38 0 6)" = "F1=HELP" ] || fail "no port label at the left of row 38: \"$(cells 38 0 21)\""
[[ "$(cells 38 123 130)" =~ ^[0-9][0-9]:[0-9][0-9]:[0-9][0-9]$ ]] ||
  fail "no clock at the right edge of row 38: \"$(cells 38 109 131)\""
type_text "abc"
wait_for "abc_" 5
[ "$(cells 39 0 3)" = "abc_" ] || [ "$(screen_cells 39 0 3)" = "abc_" ] || fail "the input line does not start on row 39"
keys BSpace BSpace BSpace
wait_gone "abc_" 5

# The help page: its 80x25 box centred.
keys F1
wait_for "Main Command Listing" 5
snap
[[ "$(cells 9 26 26)$(cells 33 105 105)" =~ ^(╔╝|\+\+)$ ]] ||
  fail "the help page is not centred: corners \"$(cells 9 26 26)$(cells 33 105 105)\""
keys Escape
wait_gone "Main Command Listing" 5

keys M-h
wait_label " HOST CMD:  VHF/A "
keys PageDown
wait_label " HOST MONITOR "
# The long line: 131 characters on its first row, the last column free, the rest on
# the next row.
wait_for "the long bulletin 09." 10
snap
row=-1
for r in $(seq 0 37); do [[ "${SNAP[$r]}" == *"QST de W1AW: the long"* ]] && row=$r; done
[ "$row" -ge 0 ] || fail "the long line is not on the screen"
first=$(cells "$row" 0 131)
[ "${first:130:1}" != " " ] && [ "${first:131:1}" = " " ] ||
  fail "the long line does not fill columns 0-130 of its row: \"$first\""
joined="$(cells "$row" 0 130)$(cells $((row + 1)) 0 130)"
[[ "$joined" == *"$LONG"* ]] || fail "the long line does not go on in the next row: \"$joined\""

# The incoming-connect pop-up: the 80x25 box from column 20, row 7 moved by (26, 9).
wait_for "INCOMING CONNECT" 15
snap
[[ "$(cells 16 46 46)$(cells 16 86 86)$(cells 20 46 46)$(cells 20 86 86)" =~ ^(╔╗╚╝|\+\+\+\+)$ ]] ||
  fail "the connect pop-up is not centred"
[[ "$(cells 17 47 85)" =~ ^\ *INCOMING\ CONNECT\ *$ ]] || fail "pop-up row 0 is \"$(cells 17 47 85)\""
wait_gone "INCOMING CONNECT" 8

# The scrollback viewer: the monitor's lines on rows 0-37, its bar on row 38.
wait_label " HOST MONITOR "
keys Up
wait_for "SCROLLBACK...press ESC" 5
snap
[[ "$(cells 38 0 131)" == *" SCROLLBACK...press ESC to exit (S to Save) "* ]] || fail "no bar on row 38"
shown=$(for r in $(seq 0 37); do cells "$r" 0 131; echo; done | grep -c '[^ ]')
# Its last row is the line being filled (empty, as in the window), the rows above it the
# lines before.
[ "$shown" = 37 ] || fail "the viewer shows the buffer on $shown of its 38 rows"
[[ "$(cells 36 0 131)" == *"letin 09."* ]] || fail "the viewer's row 36 is not the buffer's last line"
# The long line wrapped again at the viewer's width, as the window shows it: 131
# characters on its first row, the rest on the next.
vrow=-1
for r in $(seq 0 37); do [[ "${SNAP[$r]}" == *"QST de W1AW: the long"* ]] && vrow=$r; done
[ "$vrow" -ge 0 ] || fail "the long line is not in the viewer"
vfirst=$(cells "$vrow" 0 131)
[ "${vfirst:130:1}" != " " ] && [ "${vfirst:131:1}" = " " ] ||
  fail "the viewer does not wrap the long line at column 131: \"$vfirst\""
[[ "$(cells "$vrow" 0 130)$(cells $((vrow + 1)) 0 130)" == *"$LONG"* ]] ||
  fail "the viewer's rows do not hold the long line whole"
keys Escape
wait_label " HOST MONITOR "
[ "$(exit_quorrel)" = 0 ] || fail "exit status not 0"
pass
