#!/usr/bin/env bash
# Soak: Quorrel in tmux against kamsim on a pseudo-terminal at 115200 bps for a long
# run of mixed frames: data lines on fifteen streams (some carrying FEND and FESC bytes,
# which go escaped, and BELs), monitor traffic, connects and disconnects with their
# pop-ups and alarms, all in host mode. Meanwhile the main loop is held for seconds at a
# time: the incoming-connect pop-ups and alarms, the free-memory pop-up left up for
# three seconds every twenty, the beeps of the current window. CAPBUFF is 1000, and the
# monitor window and two stream windows are logged. Every 10 s the process's resident
# memory is sampled. At the end the logs are compared with what kamsim sent (its --log):
# every byte of every monitor frame and of every data and status frame of the two
# streams must be in the logs, in order, unchanged.
#
#   bench/soak.sh [SECONDS]      default 600 (ten minutes) of traffic
#
# Needs the built quorrel and kamsim in build/ (scripts/build.sh), tmux and python3.
# Prints the bytes kamsim sent, the bytes compared, the RSS samples and PASS or FAIL.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
export QUORREL_BIN="${QUORREL_BIN:-$top/build/quorrel}" KAMSIM_BIN="${KAMSIM_BIN:-$top/build/kamsim}"
seconds=${1:-600}
source "$top/tests/e2e/lib.sh"

# The scenario: fifteen stations call in first (each connect holds the program for its
# pop-up and alarm); the traffic starts 90 s after host mode began, when the logs are on.
scn="$E2E_DIR/soak.scn"
python3 - "$seconds" > "$scn" <<'PY'
import sys
seconds = float(sys.argv[1])
streams = [("1", s) for s in "ABCDEFGHIJ"] + [("2", s) for s in "ABCDE"]
print("name soak")
t = 5.0
for i, (p, s) in enumerate(streams):
    print(f"host {t + i * 0.2:.2f} call {p} {s} K{i % 10}S{chr(65 + i)}")
start, n, step = 90.0, 0, 0.01
t = start
while t < start + seconds:
    p, s = streams[n % len(streams)]
    k = n // len(streams)
    text = f"line {n} for {p}{s}: the quick brown fox jumps over the lazy dog {k}"
    if n % 7 == 3:
        text += " \\xC0 fend \\xDB fesc \\xDB\\xDC"
    if n % 53 == 0 and p == "1" and s == "B":
        text += " \\a\\a\\a"
    print(f"host {t:.3f} say {p} {s} \"{text}\"")
    if n % 5 == 0:
        print(f"host {t:.3f} monitor {p} W{n % 10}TST>CQ \"heard {n} on port {p} \\xC0\\xDB\"")
    if n % 3000 == 1500:
        # A station leaves and comes back: its status frames, the pop-up and the alarm.
        q, r = streams[(n // 3000) % len(streams)]
        print(f"host {t:.3f} hangup {q} {r}")
        print(f"host {t + 1:.3f} call {q} {r} K{(n // 3000) % 10}R{chr(65 + (n // 3000) % 26)}")
    n += 1
    t = start + n * step
print(f"host {start + seconds + 5:.1f} monitor 1 W9END>CQ \"the last frame\"")
PY

start_kamsim --speed 115200 --scenario "$scn" --log "$E2E_DIR/kamsim.log"
dir=$(make_dir soak "COM1 $KAMSIM_PTY" "PORTSPEED 115200" "CAPBUFF 1000" "MYCALL N0SOAK")
start_in "$dir" "$QUORREL_BIN"
wait_for "Press any key to begin....."
keys Space
wait_label " NORMAL MODE "
keys M-h
wait_label " HOST CMD:  VHF/A "
pid=$(program_pid)

# The windows of the fifteen stations open with their connects; the monitor window is
# window 1.
wait_for "CONNECTED TO K4SO" 150
wait_gone "INCOMING CONNECT" 10
keys Home
log_window() {
  keys PageDown
  wait_label "$1" 10
  keys M-l
  wait_for " Please enter the log filename now (ESC to abort)" 5
  keys C-y; type_text "$2"; keys Enter
  wait_gone " Now logging this stream to:" 8
}
log_window " HOST MONITOR " monitor.log
log_window " VHF/A (K0SA)" vhf_a.log
log_window " VHF/B (K1SB)" vhf_b.log
# VHF/B stays the current window: its BELs beep.

echo "soak: $seconds s of traffic from 90 s after host mode"
rss() { awk '/VmRSS/ { print $2 }' "/proc/$pid/status"; }
samples=()
until grep -qF "line 0 for 1A" "$dir/vhf_a.log" 2>/dev/null; do sleep 1; done
t0=$SECONDS
next_popup=20
while [ $((SECONDS - t0)) -lt $((seconds + 5)) ]; do
  sleep 10
  samples+=("$(rss)")
  if [ $((SECONDS - t0)) -ge "$next_popup" ]; then
    keys M-m
    sleep 3
    keys Space
    next_popup=$((next_popup + 20))
  fi
  screen_text | grep -qF "INCOMING CONNECT" && keys Space
done
i=0
until grep -qF "the last frame" "$dir/monitor.log"; do
  [ "$i" -lt 1200 ] || fail "the last frame never reached the monitor log"
  sleep 0.1; i=$((i + 1))
done

# The logs closed with their stamps by SIGTERM, then compared.
kill -TERM "$pid"
wait_exit 60 > /dev/null
echo "RSS (kB, every 10 s): ${samples[*]}"
python3 - "$E2E_DIR/kamsim.log" "$dir" <<'PY'
import re, sys
log, d = sys.argv[1], sys.argv[2]
sent = bytearray()
for line in open(log, encoding="latin-1"):
    head = line[:15].split()
    if len(head) == 2 and head[1] == "DCE":
        sent += bytes(int(h, 16) for h in line[15:63].split())

def frames(bs):
    out, cur, esc, inside = [], bytearray(), False, False
    for b in bs:
        if esc:
            cur.append({0xDC: 0xC0, 0xDD: 0xDB}.get(b, b)); esc = False
        elif b == 0xC0:
            if inside and len(cur) >= 3: out.append(bytes(cur))
            cur, inside = bytearray(), True
        elif b == 0xDB:
            esc = True
        else:
            cur.append(b)
    return out

fs = frames(sent)
def text_of(payload, status):
    t = payload.replace(b"\x07", b"")
    if status and not t.endswith(b"\r"): t += b"\r"
    return t.replace(b"\r", b"\r\n")
want = {"monitor.log": b"", "vhf_a.log": b"", "vhf_b.log": b""}
for f in fs:
    kind, port, stream, payload = f[0:1], f[1:2], f[2:3], f[3:]
    if kind == b"M":
        want["monitor.log"] += text_of(payload, False)
    elif kind in (b"D", b"S") and port == b"1" and stream in (b"A", b"B"):
        name = "vhf_a.log" if stream == b"A" else "vhf_b.log"
        want[name] += text_of(payload, kind == b"S")

stamp = rb"\r\nQuorrel:  log (opened|closed) on [^\r]*\r\n\r\n"
header = rb"\r\n\*+  And thus did speak [^\r]*  \*+\r\n"
ok = True
compared = 0
for name, expected in want.items():
    got = open(f"{d}/{name}", "rb").read()
    body = re.sub(stamp, b"", got)
    body = re.sub(header, b"", body)
    compared += len(body)
    # Logging began before the traffic: everything since then, except the connect of
    # the window's own station, which came before its window's log was on.
    if not expected.endswith(body) or len(body) < len(expected) - 200:
        ok = False
        i = next((k for k in range(min(len(body), len(expected))) if body[-1 - k] != expected[-1 - k]), None)
        print(f"{name}: {len(body)} bytes logged, {len(expected)} sent; differs {i} bytes from the end")
        if i is not None:
            print("  logged: " + repr(body[max(0, len(body) - i - 120):len(body) - i + 40]))
            print("  sent:   " + repr(expected[max(0, len(expected) - i - 120):len(expected) - i + 40]))
    else:
        print(f"{name}: {len(body)} bytes, all as sent")
print(f"kamsim sent {len(sent)} bytes in {len(fs)} frames; {compared} bytes of logs compared")
print("PASS" if ok else "FAIL")
sys.exit(0 if ok else 1)
PY
