#!/usr/bin/env bash
# A new user tries Quorrel without a radio: kamsim on a pseudo-terminal with Quorrel
# bound to its path, and the README's run command with the built-in simulator; each
# reaches the status bar and the simulator answers a command typed in the command window.
source "$(dirname "$0")/lib.sh"

# kamsim on a pseudo-terminal.
start_kamsim --log "$E2E_DIR/kamsim.log"
dir=$(make_dir pty "COM1 $KAMSIM_PTY" "SOUND off")
start_in "$dir" "$QUORREL_BIN"
wait_for "Press any key to begin....."
keys Space
wait_for "F1=HELP COM1 9600 8N1"
wait_for " NORMAL MODE "
type_text "mycall W1XYZ"
keys Enter
wait_for "MYCALL was NOCALL"
type_text "mycall"
keys Enter
wait_for "MYCALL W1XYZ"
type_text "frobnicate"
keys Enter
wait_for "EH?"
grep -q "DTE" "$E2E_DIR/kamsim.log" || fail "kamsim logged nothing from Quorrel"
status=$(exit_quorrel)
[ "$status" = 0 ] || fail "exit status $status after ALT-X"
tmux -S "$E2E_SOCK" kill-server

# The README's first command: scripts/run on the built-in simulator. It builds in the
# source tree's build directory, which ctest has already built.
src=${QUORREL_SRC:?}
start_in "$src" env QUORREL_SOUND=off bash "$src/scripts/run"
wait_for "Press any key to begin....." 120
keys Space
wait_for "F1=HELP COM1 SIM"
wait_for "cmd:"
type_text "mycall"
keys Enter
wait_for "MYCALL NOCALL"
status=$(exit_quorrel)
[ "$status" = 0 ] || fail "exit status $status after ALT-X in scripts/run"
pass
