#!/usr/bin/env bash
# SIGHUP, SIGTERM and SIGINT at one stage of the program (the test_signals_*.sh scripts
# name the stage): Quorrel runs against the in-process simulated KAM, which logs what it
# receives. Past the title screen the command window is logged to cmd.log first. SIGHUP
# and SIGTERM end the program in order (status 128 plus the signal's number, the log
# closed with its stamp, the terminal back); SIGINT is Ctrl-Break: the Ctrl-C byte goes to the KAM and the program
# goes on (while a command runs, the interrupt is the command's).
source "$(dirname "$0")/lib.sh"

# Into the stage: a function of the calling script, reach_STAGE.
run_stage() {
  local stage=$1 sig=$2
  KLOG="$E2E_DIR/$stage-$sig.kamlog"
  if [ "$stage" = sending ]; then
    # kamsim on a pseudo-terminal: stopped, it takes no more, and the sending waits.
    start_kamsim --log "$KLOG"
    dir=$(make_dir "$stage-$sig" "COM1 $KAMSIM_PTY")
  else
    dir=$(make_dir "$stage-$sig" "COM1 sim")
  fi
  printf 'line %s of a brag file long enough to take a while at 9600 bps\r\n' $(seq 1 20000) > "$dir/big.txt"
  start_in "$dir" env -u COMSPEC QUORREL_SIM_LOG="$KLOG" SHELL=/bin/sh "$QUORREL_BIN"
  wait_for "Press any key to begin....."
  if [ "$stage" != startup ]; then
    keys Space
    wait_label " NORMAL MODE "
    keys M-l
    wait_for " Please enter the log filename now (ESC to abort)" 5
    keys C-y; type_text "cmd.log"; keys Enter
    wait_gone " Now logging this stream to:" 5
    type_text "mycall"; keys Enter
    wait_for "MYCALL" 5
  fi
  "reach_$stage"
  pid=$(program_pid)
  [ -n "$pid" ] || fail "$stage SIG$sig: no program"
  kill -s "$sig" "$pid"
  if [ "$sig" = INT ]; then
    interrupted "$stage"
  else
    ended "$stage" "$sig"
  fi
  tmux -S "$E2E_SOCK" kill-server 2>/dev/null || true
  if [ "$stage" = sending ]; then kill -CONT "${E2E_PIDS[-1]}"; kill "${E2E_PIDS[-1]}"; fi 2>/dev/null || true
}

# SIGHUP or SIGTERM: the orderly end.
ended() {
  local stage=$1 sig=$2 status
  status=$(wait_exit 30)
  [ "$status" = $((128 + $(kill -l "$sig"))) ] || fail "$stage SIG$sig: exit status $status"
  [ "$(tmux -S "$E2E_SOCK" display-message -p -t main '#{alternate_on}')" = 0 ] ||
    fail "$stage SIG$sig: the alternate screen is still on"
  if [ -e "$dir/cmd.log" ]; then
    grep -q "Quorrel:  log closed on" "$dir/cmd.log" || fail "$stage SIG$sig: the log has no closing stamp"
    tail -c 4 "$dir/cmd.log" | od -c | grep -q '\\r  \\n  \\r  \\n' ||
      fail "$stage SIG$sig: the log does not end with its stamp"
  elif [ "$stage" != startup ]; then
    fail "$stage SIG$sig: no log"
  fi
}

# SIGINT: Ctrl-C reaches the KAM, or (a command running) nothing does, and the command's
# output waits for a key as after any command; the program is still there and ends in
# order on SIGTERM.
interrupted() {
  local stage=$1
  if [ "$stage" = shell ]; then
    wait_for "Press any key to return to Quorrel" 15
    keys Space
    wait_label " NORMAL MODE " 15
    case "$(kamlog text)" in *'\x03'*) fail "shell SIGINT: Ctrl-C went to the KAM" ;; esac
  else
    wait_sent '\x03' 30
  fi
  [ -n "$(program_pid)" ] || fail "$stage SIGINT: the program ended"
  kill -s TERM "$(program_pid)"
  [ "$(wait_exit 30)" = 143 ] || fail "$stage SIGINT: no orderly end afterwards"
}

for_each_signal() {
  for sig in HUP TERM INT; do run_stage "$1" "$sig"; done
  pass
}
