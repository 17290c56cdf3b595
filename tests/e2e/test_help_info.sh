#!/usr/bin/env bash
# The general pop-ups as a user meets them in normal mode, on the built-in simulated KAM:
# F1 shows the first help page, PgDn, PgDn, END and HOME turn the pages, a letter closes;
# ALT-I shows the program information and an extended key closes it without leaving
# half of itself behind; ALT-M shows the free memory centred in its pop-up; ALT-E flips
# local echo and says so for about a second.
source "$(dirname "$0")/lib.sh"

repeat() { local i; for ((i = 0; i < $2; i++)); do printf '%s' "$1"; done; }
# A text padded with blanks to a width.
pad() { printf '%-*s' "$2" "$1"; }

# Interior row R of the full-screen help window is screen row R + 1, columns 1-78.
help_row() { cells $(($1 + 1)) 1 78; }
expect_help_row() {
  local got; got=$(help_row "$1")
  [ "$got" = "$2" ] || fail "help row $1 is \"$got\", expected \"$2\""
}

wait_page() {
  local title=$1
  wait_for "$title" 5
  snap
  [[ "${SNAP[0]}" == *"$title"* ]] || fail "title \"$title\" not in the top border"
}

dir=$(make_dir dialogs "COM1 sim")
start_in "$dir" "$QUORREL_BIN"
wait_for "Press any key to begin....."
keys Space
wait_label " NORMAL MODE "

# ---- F1: the general page ----
keys F1
wait_page "< Quorrel --- Main Command Listing >"
expect_help_row 0 "$(pad "       These commands are available in both NORMAL MODE and HOST MODE" 78)"
expect_help_row 7 "$(pad " ALT-H      Enter/exit HOST MODE    <<<--------------- Host Mode Toggle" 78)"
expect_help_row 17 "$(pad " UP-ARROW   Scrollback" 78)"
expect_help_row 18 "$(repeat ═ 78)"
[ "$(cells 20 1 78)" = "$(centred "Press PgUp/PgDn for commands specific to HOST MODE" 78)" ] ||
  fail "hint row is \"$(cells 20 1 78)\""
[ "$(cells 21 1 78)" = "$(repeat ═ 78)" ] || fail "no rule under the hint"

# ---- PgDn: the host-mode page with its line drawing ----
keys PageDown
wait_page "< Quorrel --- HOST MODE Command Listing >"
expect_help_row 1 "$(repeat ─ 44)┬$(repeat ─ 33)"
expect_help_row 2 "$(pad " COMMANDS AFFECTING CURRENT WINDOW" 44)│$(pad " WINDOW SELECTION COMMANDS" 33)"
expect_help_row 7 "$(repeat ─ 44)┼$(repeat ─ 33)"
expect_help_row 14 "$(pad "    ALT-= Set to monitor current window" 44)│$(pad "  WINDOW, |n and ~n work as" 33)"
expect_help_row 17 "$(pad "" 44)│$(pad "" 33)"
expect_help_row 18 "$(repeat ═ 44)╧$(repeat ═ 33)"
[ "$(cells 20 1 78)" = "$(centred "Press PgUp for general commands" 78)" ] || fail "page 2 hint is \"$(cells 20 1 78)\""

keys PageDown
wait_page "< Quorrel --- Main Command Listing >"
keys End
wait_page "< Quorrel --- HOST MODE Command Listing >"
keys Home
wait_page "< Quorrel --- Main Command Listing >"
keys q
wait_gone "Main Command Listing"
wait_label " NORMAL MODE "
[ -z "$(screen_cells 21 0 79 | tr -d " ")" ] || fail "the letter that closed help reached the input line: \"$(screen_cells 21 0 10)\""

# ---- ALT-I ----
keys M-i
wait_page "< Quorrel --- Program Info >"
screen_text | grep -qF "(Version 1.00)" || fail "no version on the information screen"
screen_text | grep -qF "COM1 sim" || fail "the simulator is not named"
# F5 is 0 then scan code 0x3F ('?'): both halves are taken.
keys F5
wait_gone "Program Info"
sleep 0.3
[ -z "$(screen_cells 21 0 79 | tr -d " ")" ] || fail "half of the key reached the input line: \"$(screen_cells 21 0 10)\""

# ---- ALT-M ----
keys M-m
wait_for "bytes of free RAM" 5
snap
text=$(grep -o '[0-9]* bytes of free RAM' <<<"${SNAP[4]}")
[ -n "$text" ] || fail "no free-memory text on row 4: \"${SNAP[4]}\""
h=$(( (${#text} + 1) / 2 ))
c1=$((38 - h)) c2=$((42 + h))
[ "$(cells 3 $c1 $c1)$(cells 3 $c2 $c2)" = "╔╗" ] || fail "free-memory pop-up does not run from $c1 to $c2: \"${SNAP[3]}\""
[ "$(cells 5 $c1 $c1)$(cells 5 $c2 $c2)" = "╚╝" ] || fail "free-memory pop-up bottom not at row 5"
[ "$(cells 4 $((c1 + 1)) $((c2 - 1)))" = "$(centred "$text" $((c2 - c1 - 1)))" ] ||
  fail "free-memory text not centred: \"$(cells 4 $c1 $c2)\""
keys Space
wait_gone "bytes of free RAM"

# ---- ALT-E: NORMALECHO starts at 0 ----
keys M-e
wait_for " local echo is ON" 3
[ "$(screen_cells 8 26 42)" = " local echo is ON" ] || fail "echo notice not at column 26 of row 8"
wait_gone "local echo is" 4
keys M-e
wait_for " local echo is OFF" 3
wait_gone "local echo is" 4

status=$(exit_quorrel)
[ "$status" = 0 ] || fail "exit status $status"
pass
