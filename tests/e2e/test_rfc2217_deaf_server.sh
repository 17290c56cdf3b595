#!/usr/bin/env bash
# An RFC 2217 server that takes the option, tells its lines, sends a little text, then,
# once the test has seen the title screen (start-up has passed its wait for CTS), sends
# requests without end and never reads the answers, while Quorrel is still on its title
# screen (it takes no input yet; RTS is off once its queue fills). The line gives
# the server up at the same bound as in the main loop: the server sees its connection
# reset while the title screen is still up, and the first key after it finds the device
# gone (the server listens no more, so it stays gone).
source "$(dirname "$0")/lib.sh"

python3 - "$E2E_DIR/deaf.port" "$E2E_DIR/deaf.out" "$E2E_DIR/deaf.go" <<'PY' &
import os, select, socket, sys, time

IAC, SB, SE, WILL, DO = 255, 250, 240, 251, 253
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)  # inherited: answers pile up fast
listener.bind(("127.0.0.1", 0))
listener.listen(1)
open(sys.argv[1], "w").write(str(listener.getsockname()[1]))
c, _ = listener.accept()
listener.close()
c.sendall(bytes([IAC, DO, 44, IAC, DO, 0, IAC, WILL, 0, IAC, DO, 3, IAC, WILL, 3]))
c.sendall(bytes([IAC, SB, 44, 107, 0xB0, IAC, SE]))  # CTS, DSR and DCD high
c.sendall(b"cmd:" * 64)
requests = bytearray()
for i in range(4096):
    requests += bytes([IAC, DO, 100 + i % 100, IAC, WILL, 100 + i % 100])
requests = bytes(requests)
while not os.path.exists(sys.argv[3]):  # the test says when the title screen is up
    time.sleep(0.05)
c.setblocking(False)
sent = 0
while True:
    select.select([], [c], [], 1)
    try:
        sent += c.send(requests)
    except BlockingIOError:
        continue
    except OSError as e:
        open(sys.argv[2], "w").write("reset after %d bytes: %s\n" % (sent, e))
        break
PY
E2E_PIDS+=($!)
port=$(wait_port_file "$E2E_DIR/deaf.port" "the server") || exit 1
dir=$(make_dir deaf "COM1 rfc2217:127.0.0.1:$port")
start_in "$dir" "$QUORREL_BIN"
wait_for "Press any key to begin....." 15
[ ! -s "$E2E_DIR/deaf.out" ] || fail "the server's connection ended before its flood: $(cat "$E2E_DIR/deaf.out")"
: > "$E2E_DIR/deaf.go"

# The line's own keep-alive would end the connection after 30 s; the bound comes first.
i=0
while [ ! -s "$E2E_DIR/deaf.out" ]; do
  [ "$i" -lt 200 ] || fail "the server's connection is still open after 20 s"
  sleep 0.1; i=$((i + 1))
done
grep -q "^reset after" "$E2E_DIR/deaf.out" || fail "the server saw: $(cat "$E2E_DIR/deaf.out")"
screen_text | grep -qF "Press any key to begin....." || fail "the title screen went before the reset"

keys Space
wait_for "THE KAM'S DEVICE IS GONE:" 10
wait_for "rfc2217:127.0.0.1:$port" 2
wait_for "F1=HELP COM1 GONE" 2
keys x
wait_gone "THE KAM'S DEVICE IS GONE:" 5
status=$(exit_quorrel)
[ "$status" = 0 ] || fail "exit status $status after ALT-X"
pass
