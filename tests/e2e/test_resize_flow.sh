#!/usr/bin/env bash
# The terminal resized 80x25 -> 160x50 -> 100x30 -> 80x25 while the monitor window
# receives lines of many lengths (some wrap at 80 and at 100 columns): at each size the
# screen is laid out for it, the window's rows hold consecutive lines with none
# missing, the scrollback keeps every line, and at the end the screen is what a fresh
# start at 80x25 draws for the same text. A resize to 300x100 and back leaves the
# program's memory (RSS) within 1 MB of where it was, and the larger screen shows the
# older lines above the latest.
source "$(dirname "$0")/lib.sh"

# Mostly short lines, every seventh one long (the simulated radio takes about 150
# characters a second).
LAST=90
line_text() {
  local s="line $1 " len=12
  [ $(($1 % 7)) = 0 ] && len=$((90 + ($1 * 37) % 90))
  while [ "${#s}" -lt "$len" ]; do s+="x"; done
  printf '%s' "${s:0:$len}"
}
scn="$E2E_DIR/flow.scn"
{
  echo "name resized flow"
  echo "host 1 monitor 1 W1AW>QST \"$(line_text 1)\""
  for i in $(seq 2 $LAST); do echo "+0.03 monitor 1 W1AW>QST \"$(line_text "$i")\""; done
} > "$scn"

# The line numbers on the window area's rows (the monitor window), in order.
shown_numbers() { screen_text | head -n $(( ${E2E_ROWS:-25} - 5 )) | grep -o 'line [0-9]* ' | grep -o '[0-9]*'; }
consecutive() { awk 'NR > 1 && $1 != prev + 1 { bad = 1 } { prev = $1 } END { exit bad }'; }
resize() {
  E2E_COLS=$1 E2E_ROWS=$2
  tmux -S "$E2E_SOCK" resize-window -t main -x "$1" -y "$2"
  wait_label " HOST MONITOR " 5
}
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$(program_pid)/status"; }
run_to_monitor() {
  start_host_mode "$1" env QUORREL_SIM_SCENARIO="$scn" "$QUORREL_BIN"
  keys PageDown
  wait_label " HOST MONITOR "
}

dir=$(make_dir resized "COM1 sim" "CAPBUFF 2000")
run_to_monitor "$dir"
for step in "20 160 50" "50 100 30" "$((LAST - 8)) 80 25"; do
  read -r at cols rows <<<"$step"
  wait_for "line $at " 20
  resize "$cols" "$rows"
  [ "$(screen_cells $((rows - 5)) 0 6)" = "F1=HELP" ] || fail "${cols}x${rows}: no status bar on row $((rows - 5))"
  shown_numbers | consecutive || fail "${cols}x${rows}: lines are missing: $(shown_numbers | tr '\n' ' ')"
done
# The last line has ended once the window has moved it up off its last row (19).
wait_last_line_ended() {
  local i=0
  until screen_text | sed -n 19p | grep -qF "line $LAST "; do
    [ "$i" -lt $(($1 * 10)) ] || fail "line $LAST never ended: $(screen_text)"
    sleep 0.1; i=$((i + 1))
  done
}
wait_last_line_ended 20
shown_numbers | consecutive || fail "lines are missing at the end: $(shown_numbers | tr '\n' ' ')"
resized=$(screen_text | head -n 20)

# Memory: a resize to 300x100 and back.
before=$(rss_kb)
small_first=$(shown_numbers | head -n 1)
resize 300 100
# The rows above the text the window had fill with its older lines from the scrollback.
wait_for "line $((small_first - 1)) " 5
shown_numbers | consecutive || fail "300x100: lines are missing: $(shown_numbers | tr '\n' ' ')"
[ "$(shown_numbers | tail -n 1)" = "$LAST" ] || fail "300x100: line $LAST is not the latest shown"
resize 80 25
after=$(rss_kb)
# A sanitizer's allocator keeps freed memory back on purpose (its quarantine): the
# figure means something only in a plain build.
sanitized=$(sed -n 's/^QUORREL_SANITIZE:[A-Z]*=//p' "$QUORREL_BUILD/CMakeCache.txt" 2>/dev/null)
if [ -z "$sanitized" ]; then
  [ $((after - before)) -le 1024 ] || fail "RSS went from $before kB to $after kB over a resize to 300x100 and back"
fi
echo "RSS before $before kB, after a resize to 300x100 and back $after kB"

# Every line is in the scrollback, in order: saved to a file.
keys Up
wait_for "SCROLLBACK...press ESC" 5
keys s
wait_for "Please enter the filename" 5
type_text "saved.txt"
keys Enter
wait_gone "Please enter the filename" 5
keys Escape
wait_label " HOST MONITOR "
[ "$(tr -d '\r' < "$dir/saved.txt" | tr -d '\n' | grep -o 'line [0-9]* ' | grep -o '[0-9]*' | tr '\n' ' ')" = \
  "$(seq 1 $LAST | tr '\n' ' ')" ] || fail "the scrollback does not hold lines 1 to $LAST in order"
[ "$(exit_quorrel)" = 0 ] || fail "exit status not 0"

# A fresh start at 80x25, given the same text, draws the same window.
tmux -S "$E2E_SOCK" kill-server
fresh=$(make_dir fresh "COM1 sim" "CAPBUFF 2000")
run_to_monitor "$fresh"
wait_last_line_ended 30
[ "$(screen_text | head -n 20)" = "$resized" ] ||
  fail "the resized screen differs from a fresh start's:
$resized"
[ "$(exit_quorrel)" = 0 ] || fail "exit status not 0"
pass
