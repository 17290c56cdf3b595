#!/usr/bin/env bash
# The line named on the command line is the line for this run, in place of quorrel.cfg's
# COM1 (a device that does not exist, which would end the start): kamsim's
# pseudo-terminal as a path, kamsim serving TCP as tcp:HOST:PORT with -b giving the
# speed, and sim. In an empty directory, the first-run notice tells how to name the
# device but does not claim the simulator when a line was named. A second line, or an
# argument that is no line, ends at once with the usage and status 2, before anything
# else happens (no sample written).
source "$(dirname "$0")/lib.sh"

# Type a command for the KAM and wait for its answer.
ask_kam() {
  type_text "$1"
  keys Enter
  wait_for "$2" 5
}

# From the title screen on: the port label, a command the KAM answers, ALT-X (status 0).
# Arguments: what is run, the label, the command, its answer.
runs_on() {
  local what=$1 label=$2 command=$3 answer=$4
  wait_for "Press any key to begin....." 15
  keys Space
  wait_for "$label"
  ask_kam "$command" "$answer"
  local status
  status=$(exit_quorrel)
  [ "$status" = 0 ] || fail "exit status $status after ALT-X on $what"
  tmux -S "$E2E_SOCK" kill-server
}

# ---- a device path ----
start_kamsim --log "$E2E_DIR/pty.log"
dir=$(make_dir pty "COM1 /nonexistent/quorrel-tty" "SOUND off")
start_in "$dir" "$QUORREL_BIN" "$KAMSIM_PTY"
runs_on "$KAMSIM_PTY" "F1=HELP COM1 9600 8N1" "mycall W1CLI" "MYCALL was NOCALL"
grep -q DTE "$E2E_DIR/pty.log" || fail "kamsim on $KAMSIM_PTY heard nothing"

# ---- a network line and a speed, the switch after the line ----
start_kamsim_listen 0
start_in "$dir" "$QUORREL_BIN" "tcp:127.0.0.1:$KAMSIM_PORT" -b 4800
runs_on "tcp:127.0.0.1:$KAMSIM_PORT" "F1=HELP COM1 4800 8N1" "mycall" "MYCALL NOCALL"
stop_kamsim

# ---- the simulator, --speed ----
start_in "$dir" "$QUORREL_BIN" --speed 1200 sim
runs_on sim "F1=HELP COM1 SIM" "mycall" "MYCALL NOCALL"

# ---- a first run with a line named (on the command line, or in the environment): the
# notice, without the simulator ----
first_run_on() {
  local what=$1; shift
  local first=$E2E_DIR/first-$what
  mkdir -p "$first"
  : > "$first/ignore.ver"
  start_in "$first" "$@"
  wait_for "WARNING:  file quorrel.cfg not found!" 10
  wait_for "command line (quorrel /dev/ttyUSB0); COM1 sim runs the built-in simulator."
  wait_for "press any key to continue......"
  screen_text | grep -qF "starts on the built-in simulator" && fail "$what: the simulator is claimed with a line named"
  keys Space
  runs_on "a first run with a line ($what)" "F1=HELP COM1 9600 8N1" "mycall" "MYCALL W1CLI"
}
first_run_on argument "$QUORREL_BIN" "$KAMSIM_PTY"
first_run_on environment env QUORREL_COM1="$KAMSIM_PTY" "$QUORREL_BIN"

# ---- command lines refused before anything happens ----
empty=$E2E_DIR/empty
mkdir -p "$empty"
refused() {
  local what=$1 said=$2; shift 2
  start_in "$empty" "$QUORREL_BIN" "$@"
  local status
  status=$(wait_exit 10)
  [ "$status" = 2 ] || fail "$what: exit status $status"
  # The whole pane, scrolled-off rows included.
  local screen
  screen=$(tmux -S "$E2E_SOCK" capture-pane -p -S - -t main)
  grep -qF -- "$said" <<<"$screen" || fail "$what: the screen does not say: $said"
  grep -qF "Usage: quorrel [-d] [-h] [-b SPEED] [LINE]" <<<"$screen" || fail "$what: no usage"
  [ ! -e "$empty/quorrel.cfg" ] || fail "$what: a sample quorrel.cfg was written"
  tmux -S "$E2E_SOCK" kill-server
}
refused "two lines" "quorrel: one line only: $KAMSIM_PTY and sim were named" "$KAMSIM_PTY" sim
refused "no line" "quorrel: ttyUSB7 is neither a switch nor a line" ttyUSB7
refused "no speed" "quorrel: -b needs a speed of 1 to 115200 bps" sim -b
pass
