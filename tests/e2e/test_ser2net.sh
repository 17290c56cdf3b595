#!/usr/bin/env bash
# The KAM behind a real serial server: kamsim on a pseudo-terminal, served by ser2net on
# 127.0.0.1 with the configuration of the manual page's example (raw mode and RFC 2217),
# written by the test with the pseudo-terminal and free ports put in.
# - Raw mode (COM1 tcp:): host mode, the simulated station's connect, a line sent in its
#   stream window and the answer received; ser2net ended gives the gone notice and the
#   port label says GONE, ser2net started again gives the back notice and lines go
#   through once more.
# - RFC 2217 (COM1 rfc2217:) straight to ser2net: ser2net cannot read the modem lines
#   of a pseudo-terminal and reports CTS low, so start-up says "Waiting for CTS to be
#   raised."; ESC gives it up.
# - RFC 2217 through a stand-in in the test that reports the lines high and passes
#   everything else to ser2net and back: host mode with the station's connect and a
#   line both ways; ALT-P to 19200 sets the pseudo-terminal's speed (stty -F shows it);
#   the server's own report (CTS low) with a line waiting puts "CTS LOW" in the port
#   label after a few seconds, and the lines high again let the line go.
source "$(dirname "$0")/lib.sh"
: "${QUORREL_SRC:?QUORREL_SRC must name the source tree}"

if ! command -v ser2net >/dev/null; then
  bash "$QUORREL_SRC/scripts/deps.sh" >/dev/null 2>&1 || true
  command -v ser2net >/dev/null || skip "ser2net is not installed and cannot be installed here"
fi

CALL=K1ABC
LINE="How is the weather there?"
ANSWER="Sunny and 22 C here, a fine day for radio."
window_area() { screen_text | head -n 20; }

# A free TCP port on 127.0.0.1.
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# The manual page's ser2net.yaml, for this pseudo-terminal and these ports on 127.0.0.1.
write_config() {
  local pty=$1 raw=$2 telnet=$3
  sed -n '/^connection: &kam$/,/^\.fi$/p' "$QUORREL_SRC/man/quorrel.1" | grep -v '^\.fi$' |
    sed -e "s|/dev/ttyUSB0|$pty|" -e "s|tcp,4001|tcp,127.0.0.1,$raw|" \
        -e "s|tcp,2217|tcp,127.0.0.1,$telnet|" > "$E2E_DIR/ser2net.yaml"
  grep -q "accepter: telnet(rfc2217),tcp,127.0.0.1,$telnet" "$E2E_DIR/ser2net.yaml" &&
    grep -q "accepter: tcp,127.0.0.1,$raw" "$E2E_DIR/ser2net.yaml" ||
    fail "the manual page's ser2net example was not found: $(cat "$E2E_DIR/ser2net.yaml")"
}

# Start ser2net on the configuration written last; waits until both ports listen.
start_ser2net() {
  ser2net -n -u -c "$E2E_DIR/ser2net.yaml" -P "$E2E_DIR/ser2net.pid" >>"$E2E_DIR/ser2net.out" 2>&1 &
  SER2NET_PID=$!
  E2E_PIDS+=($!)
  local i=0
  until python3 -c "import socket, sys
for p in sys.argv[1:]: socket.create_connection(('127.0.0.1', int(p)), 1).close()" "$RAW_PORT" "$TELNET_PORT" 2>/dev/null; do
    [ "$i" -lt 50 ] || fail "ser2net does not listen: $(cat "$E2E_DIR/ser2net.out")"
    kill -0 "$SER2NET_PID" 2>/dev/null || fail "ser2net ended: $(cat "$E2E_DIR/ser2net.out")"
    sleep 0.1; i=$((i + 1))
  done
}

stop_ser2net() { stop_process "$SER2NET_PID" ser2net; }

# A new kamsim (its demo plays at its first host mode) served by a new ser2net.
serve_kam() {
  [ -z "${SER2NET_PID:-}" ] || stop_ser2net
  [ -z "${KAMSIM_PID:-}" ] || kill -TERM "$KAMSIM_PID" 2>/dev/null || true
  KLOG="$E2E_DIR/kamsim.$1.log"
  start_kamsim --log "$KLOG"
  KAMSIM_PID=${E2E_PIDS[-1]}
  RAW_PORT=$(free_port)
  TELNET_PORT=$(free_port)
  write_config "$KAMSIM_PTY" "$RAW_PORT" "$TELNET_PORT"
  start_ser2net
}

# Past the title screen into normal mode, with the KAM's prompt seen.
begin() {
  start_in "$1" "$QUORREL_BIN"
  wait_for "Press any key to begin....." 15
  keys Space
  wait_label " NORMAL MODE "
}

# Host mode: the station's connect, then a line to it in its window and its answer back.
host_mode_traffic() {
  keys M-h
  wait_label " HOST CMD:  VHF/A "
  wait_sent 'intface host\rreset\r' 5
  go_to_connect " VHF/B ($CALL)"
  local i=0
  until window_area | grep -qF "Hello from $CALL, thanks for taking my call!"; do
    [ "$i" -lt 50 ] || fail "the station's greeting is not in its window"
    sleep 0.1; i=$((i + 1))
  done
  type_text "$LINE"
  keys Enter
  wait_kamlog 1 5 count-frame "D1B$LINE\\r"
  i=0
  until window_area | grep -qF "$ANSWER"; do
    [ "$i" -lt 50 ] || fail "the station's answer never showed in its window"
    sleep 0.1; i=$((i + 1))
  done
}

# ---- raw mode ----
serve_kam raw
binding="tcp:127.0.0.1:$RAW_PORT"
dir=$(make_dir raw "COM1 $binding")
begin "$dir"
wait_for "F1=HELP COM1 9600 8N1" 3
host_mode_traffic

stop_ser2net
wait_for "THE KAM'S DEVICE IS GONE:" 5
wait_for "$binding" 2
wait_for "F1=HELP COM1 GONE" 2
start_ser2net
wait_for "THE KAM'S DEVICE IS BACK:" 10
wait_for "F1=HELP COM1 9600 8N1" 5
wait_gone "THE KAM'S DEVICE IS BACK:" 5
type_text "once more"
keys Enter
wait_kamlog 1 5 count-frame "D1Bonce more\\r"
status=$(exit_quorrel)
[ "$status" = 0 ] || fail "exit status $status after ALT-X (raw mode)"
tmux -S "$E2E_SOCK" kill-server 2>/dev/null || true

# ---- RFC 2217 straight to ser2net: CTS reported low ----
echo "note: ser2net cannot read the modem lines of a pseudo-terminal; it reports CTS low"
serve_kam cts
dir=$(make_dir cts "COM1 rfc2217:127.0.0.1:$TELNET_PORT")
start_in "$dir" "$QUORREL_BIN"
wait_for "Waiting for CTS to be raised." 10
wait_for "Press ESC to abort now." 2
keys Escape
status=$(wait_exit 5)
[ "$status" = 1 ] || fail "exit status $status after ESC at the CTS wait"
tmux -S "$E2E_SOCK" kill-server 2>/dev/null || true

# ---- RFC 2217 through ser2net with the lines reported high ----
serve_kam rfc2217
python3 "$QUORREL_SRC/tests/e2e/rfc2217_lines.py" "$E2E_DIR/lines.port" "$TELNET_PORT" \
  "$E2E_DIR/lines.told" "$(printf 'D1Blines told\r' | od -An -tx1 | tr -d ' \n' | sed 's/^/c0/; s/$/c0/')" 2>"$E2E_DIR/lines.err" &
LINES_PID=$!
E2E_PIDS+=($!)
i=0
until [ -s "$E2E_DIR/lines.port" ]; do
  [ "$i" -lt 50 ] || fail "the line-reporting stand-in did not start: $(cat "$E2E_DIR/lines.err")"
  sleep 0.1; i=$((i + 1))
done
dir=$(make_dir rfc2217 "COM1 rfc2217:127.0.0.1:$(cat "$E2E_DIR/lines.port")")
begin "$dir"
screen_text | grep -qF "Waiting for CTS" && fail "a CTS wait with the lines reported high"
wait_for "F1=HELP COM1 9600 8N1" 3
type_text "mycall"
keys Enter
wait_for "MYCALL NOCALL" 5

# ALT-P: the speed goes to ser2net, which sets the pseudo-terminal's.
keys M-p
wait_for "< Quorrel Comm Parms >" 5
keys Enter C-y
type_text 19200
keys Enter
wait_gone "Comm Parms"
wait_for "F1=HELP COM1 19200" 5
i=0
until [ "$(stty -F "$KAMSIM_PTY" speed 2>/dev/null)" = 19200 ]; do
  [ "$i" -lt 50 ] || fail "the pseudo-terminal's speed is $(stty -F "$KAMSIM_PTY" speed 2>&1), not 19200"
  sleep 0.1; i=$((i + 1))
done

host_mode_traffic

# The server's own report: CTS low. A line typed waits, and the port label says why
# (not at once: a second or more after the line).
kill -USR2 "$LINES_PID"
i=0
until [ "$(tail -n 1 "$E2E_DIR/lines.told" 2>/dev/null)" = low ]; do
  [ "$i" -lt 50 ] || fail "the stand-in never passed the server's report on"
  sleep 0.1; i=$((i + 1))
done
# The frame that follows the report in station B's window: Quorrel has taken the report.
wait_for "lines told" 10
type_text "held back"
keys Enter
entered=$(date +%s.%N)
wait_for "F1=HELP COM1 CTS LOW" 10
at_least 1 "$entered" "$(date +%s.%N)" || fail "CTS LOW shown at once"
[ "$(kamlog count-frame 'D1Bheld back\r')" = 0 ] || fail "a line went out while CTS was low"
kill -USR1 "$LINES_PID"
wait_kamlog 1 5 count-frame 'D1Bheld back\r'
wait_for "F1=HELP COM1 19200" 3
status=$(exit_quorrel)
[ "$status" = 0 ] || fail "exit status $status after ALT-X (RFC 2217)"
pass
