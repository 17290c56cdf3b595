#!/usr/bin/env bash
# Keys typed while the program is still starting, against kamsim on a pseudo-terminal:
# they are not echoed onto the start-up console, the first one passes the title screen,
# and a command typed ahead with Enter goes to the KAM as a line once the screen is up.
source "$(dirname "$0")/lib.sh"

KLOG="$E2E_DIR/kamsim.log"
start_kamsim --log "$KLOG"
dir=$(make_dir typeahead "COM1 $KAMSIM_PTY")
start_in "$dir" "$QUORREL_BIN"
# While the start-up's console line about the UART stands, for a second before the
# title screen.
wait_for "16550" 5
type_text " mycall"
keys Enter
sleep 0.2
screen_text | grep -qF "mycall" && fail "the keys typed ahead were echoed on the console"
wait_label " NORMAL MODE "
wait_sent 'mycall\r' 5
status=$(exit_quorrel)
[ "$status" = 0 ] || fail "exit status $status"
pass
