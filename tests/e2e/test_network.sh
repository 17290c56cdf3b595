#!/usr/bin/env bash
# The KAM on a serial port on the network: COM1 bound to tcp:HOST:PORT, with kamsim
# serving TCP (--listen) as a serial server's raw mode would.
# - Nobody listening: "Cannot access device" with the host, the port and the system's
#   reason, and the program ends with status 1.
# - A server that takes no connection: "Connecting to HOST:PORT ..." while the program
#   waits, and ESC gives the wait up (status 1, as ESC at the CTS wait).
# - Host mode over TCP: ALT-H, an incoming connect announced, ALT-H back to normal mode
#   with FEND 'Q' FEND reaching kamsim.
# - kamsim ends (the connection drops): the pop-up names the binding, the port label
#   says it is gone, keys keep working; kamsim listening again on the same port is
#   found within a few seconds and lines reach it.
# - An IPv6 literal in brackets, where the machine has IPv6 on its loopback.
source "$(dirname "$0")/lib.sh"

CALL=K1ABC
KLOG="$E2E_DIR/kamsim.log"

window_area() { screen_text | head -n 20; }

# ---- nobody listening ----
start_kamsim_listen 0
free_port=$KAMSIM_PORT
stop_kamsim
dir=$(make_dir refused "COM1 tcp:127.0.0.1:$free_port")
start_in "$dir" "$QUORREL_BIN"
wait_for "Cannot access device" 15
wait_for "127.0.0.1 port $free_port: Connection refused" 2
status=$(wait_exit 5)
[ "$status" = 1 ] || fail "exit status $status after a refused connection"
tmux -S "$E2E_SOCK" kill-server 2>/dev/null || true

# ---- a server that does not answer: the wait is told, and ESC gives it up ----
# A listener that never answers a connection request (lib.sh).
start_deaf_listener
dir=$(make_dir deaf "COM1 rfc2217:127.0.0.1:$deaf_port")
start_in "$dir" "$QUORREL_BIN"
wait_for "Connecting to 127.0.0.1:$deaf_port ..." 5
wait_for "Press ESC to abort now." 2
sleep 1
[ ! -s "$E2E_DIR/exit.status" ] || fail "the program ended while the connection was pending"
keys Escape
status=$(wait_exit 3)
[ "$status" = 1 ] || fail "exit status $status after ESC during the connect (1 expected)"
screen_text | grep -qF "Error opening comm port" && fail "ESC was reported as an error"
tmux -S "$E2E_SOCK" kill-server 2>/dev/null || true

# ---- host mode over TCP ----
start_kamsim_listen 0 --log "$KLOG"
port=$KAMSIM_PORT
binding="tcp:127.0.0.1:$port"
dir=$(make_dir net "COM1 $binding")
start_in "$dir" "$QUORREL_BIN"
wait_for "Press any key to begin....." 15
keys Space
wait_label " NORMAL MODE "
wait_for "F1=HELP COM1 9600 8N1" 3
wait_for "cmd:" 5
grep -q "connection from 127.0.0.1" "$E2E_DIR/kamsim-listen.out" ||
  grep -q "connection from ::ffff:127.0.0.1" "$E2E_DIR/kamsim-listen.out" ||
  fail "kamsim saw no connection: $(cat "$E2E_DIR/kamsim-listen.out")"

keys M-h
wait_label " HOST CMD:  VHF/A "
wait_kamlog 'intface host\rreset\r' 5 text
wait_for "INCOMING CONNECT" 15
wait_gone "INCOMING CONNECT" 8
window_area | grep -qF "*** CONNECTED TO $CALL" || fail "no connect text in the command window"

keys M-h
i=0
while [ "$i" -lt 50 ]; do
  if screen_text | grep -qF "Do you REALLY want to do this? [y/N]"; then keys y; break; fi
  [ "$(screen_cells 20 22 56)" = "$(centred " NORMAL MODE " 35)" ] && break
  sleep 0.1; i=$((i + 1))
done
wait_label " NORMAL MODE " 5
wait_kamlog 1 5 count-frame 'Q'

# ---- the connection dropped by kamsim, and kamsim back on the same port ----
stop_kamsim
wait_for "THE KAM'S DEVICE IS GONE:" 5
wait_for "$binding" 2
wait_for "F1=HELP COM1 GONE" 2
type_text "x"
wait_gone "THE KAM'S DEVICE IS GONE:" 3
type_text "typed while gone"
keys Enter

KLOG="$E2E_DIR/kamsim-again.log"
start_kamsim_listen "$port" --log "$KLOG"
[ "$KAMSIM_PORT" = "$port" ] || fail "kamsim listens on $KAMSIM_PORT, not $port"
wait_for "THE KAM'S DEVICE IS BACK:" 10
wait_for "F1=HELP COM1 9600 8N1" 5
wait_gone "THE KAM'S DEVICE IS BACK:" 5
type_text "mycall"
keys Enter
wait_for "MYCALL NOCALL" 5
wait_kamlog 'mycall\r' 3 text
status=$(exit_quorrel)
[ "$status" = 0 ] || fail "exit status $status after ALT-X"
tmux -S "$E2E_SOCK" kill-server 2>/dev/null || true

# ---- an IPv6 literal ----
if python3 -c "import socket,sys; socket.create_connection(('::1', int(sys.argv[1])), 2).close()" "$port" 2>/dev/null; then
  before=$(grep -c "connection from ::1 " "$E2E_DIR/kamsim-listen.out" || true)
  dir=$(make_dir net6 "COM1 tcp:[::1]:$port")
  start_in "$dir" "$QUORREL_BIN"
  wait_for "Press any key to begin....." 15
  keys Space
  wait_label " NORMAL MODE "
  type_text "mycall"
  keys Enter
  wait_for "MYCALL NOCALL" 5
  [ "$(grep -c "connection from ::1 " "$E2E_DIR/kamsim-listen.out")" -gt "$before" ] ||
    fail "kamsim saw no connection from ::1: $(cat "$E2E_DIR/kamsim-listen.out")"
  status=$(exit_quorrel)
  [ "$status" = 0 ] || fail "exit status $status after ALT-X over IPv6"
else
  echo "note: no IPv6 on the loopback here; the [::1] binding is not tried"
fi
pass
