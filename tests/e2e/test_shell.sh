#!/usr/bin/env bash
# ALT-R against the in-process simulated KAM, which logs the RTS changes it sees:
# a command typed at the prompt runs with the terminal handed to it and RTS low, its
# letters as typed; its output stays under "Press any key to return to Quorrel" until a
# key, and keys typed while it ran are not taken for that key nor reach the input line;
# afterwards RTS is high and the screen comes back whole. Up at the prompt calls back the
# command run before. The external logger (LOGGER) comes back at once, and what was typed
# while it ran does not reach the input line either. Enter on the
# empty field starts the command processor (sh through ENV, then bash through its
# --rcfile): the reminder stands above the user's own prompt, PROMPT carries it, and
# EXIT returns to Quorrel with every window redrawn.
source "$(dirname "$0")/lib.sh"

REMINDER="Type EXIT to return to Quorrel...."

# The screen without the clock (row 20, columns 57-79).
screen_but_clock() { screen_text | awk 'NR == 21 { $0 = substr($0, 1, 57) } { print }'; }

wait_screen_is() {
  local want=$1 i=0
  while [ "$i" -lt 50 ]; do
    [ "$(screen_but_clock)" = "$want" ] && return 0
    sleep 0.1; i=$((i + 1))
  done
  fail "the screen did not come back as it was:
$want"
}

wait_rts() {
  local want=$1 log=$2 i=0
  while [ "$i" -lt 50 ]; do
    [ "$(log_last_rts "$log")" = "$want" ] && return 0
    sleep 0.1; i=$((i + 1))
  done
  fail "the simulator saw RTS \"$(log_last_rts "$log")\", expected $want"
}

# Wait until a file is there (at most $2 seconds).
wait_file() {
  local i=0
  until [ -e "$1" ]; do
    [ "$i" -lt $(($2 * 10)) ] || fail "$1 never came"
    sleep 0.1; i=$((i + 1))
  done
}

for shell in /bin/sh /bin/bash; do
  [ -x "$shell" ] || continue
  name=$(basename "$shell")
  dir=$(make_dir "shell-$name" "COM1 sim" "LOGGER : > logger.started; sleep 2; : > logger.done")
  log="$dir/sim.log"
  KLOG=$log
  # The user's own start-up files give the user's own prompt.
  printf "PS1='bash-user\$ '\n" > "$dir/.bashrc"
  printf "PS1='sh-user\$ '\n" > "$dir/user.env"

  start_in "$dir" env -u COMSPEC -u PROMPT SHELL="$shell" HOME="$dir" ENV="$dir/user.env" \
    QUORREL_SIM_LOG="$log" "$QUORREL_BIN"
  wait_for "Press any key to begin....."
  keys Space
  wait_label " NORMAL MODE "
  wait_for "cmd:" 5
  [ "$(log_last_rts "$log")" != low ] || fail "RTS low before ALT-R"
  before=$(screen_but_clock)

  if [ "$name" = sh ]; then
    # A command: it sees RTS low in the simulator's log; its output is covered again.
    keys M-r
    wait_for " Please enter the command now (ESC to abort)" 5
    type_text "grep -o 'RTS [a-z]*\$' sim.log | tail -n 1 > during.txt; printf 'NOISE\n' > Case.txt; seq 1 40 | sed 's/^/NOISE /'"
    keys Enter
    i=0
    until [ -s "$dir/Case.txt" ]; do
      [ "$i" -lt 50 ] || fail "the command did not run"
      sleep 0.1; i=$((i + 1))
    done
    [ "$(cat "$dir/during.txt")" = "RTS low" ] || fail "while the command ran the simulator saw: $(cat "$dir/during.txt")"
    [ "$(cat "$dir/Case.txt")" = NOISE ] || fail "the command's letters changed: $(cat "$dir/Case.txt")"
    # The output stays, the KAM held, until a key.
    wait_for "Press any key to return to Quorrel" 10
    screen_text | grep -qxF "NOISE 40" || fail "the command's output is not on the screen"
    sleep 1
    screen_text | grep -qF "Press any key to return to Quorrel" || fail "the output went without a key"
    [ "$(log_last_rts "$log")" = low ] || fail "RTS is not low while the output is read"
    keys Space
    wait_rts high "$log"
    wait_screen_is "$before"

    # Keys typed while a command runs are neither the key that ends the pause nor keys
    # for the input line; Up calls back the command.
    keys M-r
    wait_for " Please enter the command now (ESC to abort)" 5
    type_text ": > running.txt; sleep 2; echo hello"
    keys Enter
    i=0
    until [ -e "$dir/running.txt" ]; do
      [ "$i" -lt 50 ] || fail "the command did not start"
      sleep 0.1; i=$((i + 1))
    done
    type_text "abc"
    keys Enter
    # (The terminal's own screen still shows the first command's output above.)
    wait_for "hello" 10
    i=0
    until [ "$(screen_text | grep -v '^ *$' | tail -n 1)" = "Press any key to return to Quorrel" ]; do
      [ "$i" -lt 30 ] || fail "no pause under the command's output"
      sleep 0.1; i=$((i + 1))
    done
    sleep 0.5
    screen_text | grep -qF "Press any key to return to Quorrel" || fail "keys typed during the command ended the pause"
    keys Space
    wait_screen_is "$before"
    keys M-r
    wait_for " Please enter the command now (ESC to abort)" 5
    keys Up
    wait_for "sleep 2; echo hello" 5
    keys Escape
    wait_gone " Please enter the command now" 5

    # The external logger: back at once, and nothing typed meanwhile is kept.
    keys M-g
    wait_file "$dir/logger.started" 10
    type_text "xyz"
    keys Enter
    wait_file "$dir/logger.done" 10
    wait_screen_is "$before"
    case "$(kamlog text)" in *abc*|*xyz*) fail "keys typed while a command ran went to the KAM: $(kamlog text)" ;; esac

    # ESC at the prompt runs nothing and leaves RTS alone.
    changes=$(grep -c 'RTS' "$log")
    keys M-r
    wait_for " Please enter the command now (ESC to abort)" 5
    type_text "touch esc.txt"
    keys Escape
    wait_gone " Please enter the command now" 5
    sleep 0.5
    [ ! -e "$dir/esc.txt" ] || fail "ESC ran the command"
    [ "$(grep -c 'RTS' "$log")" = "$changes" ] || fail "ESC changed RTS"
  fi

  # Enter on the empty field: the interactive command processor.
  keys M-r
  wait_for " Please enter the command now (ESC to abort)" 5
  keys Enter
  wait_for "$REMINDER" 10
  wait_for "$name-user\$" 5
  screen_text | grep -A1 -xF "$REMINDER" | tail -n 1 | grep -q "^$name-user\\$" ||
    fail "the reminder is not right above the user's prompt"
  [ "$(log_last_rts "$log")" = low ] || fail "RTS is not low while the shell runs"
  type_text 'echo "p=$PROMPT"'
  keys Enter
  wait_for "p=$REMINDER\$_" 5
  type_text "EXIT"
  keys Enter
  wait_rts high "$log"
  wait_screen_is "$before"
  wait_label " NORMAL MODE "

  status=$(exit_quorrel)
  [ "$status" = 0 ] || fail "exit status $status after ALT-X ($name)"
  tmux -S "$E2E_SOCK" kill-session -t main
done
pass
