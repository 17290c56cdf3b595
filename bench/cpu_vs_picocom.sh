#!/usr/bin/env bash
# Quorrel's CPU time while the simulated KAM floods a stream window at 115200 bps, beside
# picocom receiving the same text through a pseudo-terminal, each in an 80x25 tmux
# session of its own, one after the other.
#
#   bench/cpu_vs_picocom.sh [BUILD_DIR]          (default: the build directory next to it)
#   FLOOD_LINES=N   lines of 78 characters in the flood (default 1650, about 12 s of line)
#   RUNS=N          runs of each program, taken in turns (default 3); the ratio is that
#                   of the medians
#   KEEP=1          keep the temporary directory (scenarios, configuration, screens)
#   QUORREL_WRAP=.. a command put in front of quorrel to look into it, for example
#                   "valgrind --tool=callgrind --callgrind-out-file=/tmp/q.cg" (it runs
#                   in the same process, so the CPU figures then include the tool's)
#   WAIT_SCALE=N    multiply the screen waits by N (for a slow wrapper)
#   FLOOD_LEAD=S    seconds from the start of a run to its flood (default 6)
#
# Quorrel: kamsim --speed 115200 runs a scenario that, after ALT-H, opens the window of
# VHF stream B with one data frame and, a few seconds later, sends the flood as data
# frames for that stream, FEND 'D' '1' 'B', 78 characters, CR, FEND each, back to back.
# The script walks to that window with PgDn, so the flood is drawn on screen.
# picocom: kamsim in normal mode sends the same 78-character lines, each with CR LF, as
# raw bytes at the same speed; picocom -b 115200 --noreset -q shows them.
# Each program's CPU seconds (utime + stime of all its threads from /proc/PID/stat) are
# read just before its flood starts and again once the flood's last line is on screen;
# the last screen must show the flood's last lines as sent. Printed per run: CPU, wall
# time, the bytes kamsim sent (from its --log) and the bytes the process read (rchar,
# wake-up descriptors included), the tmux server's CPU, and per thread user and system
# time, context switches, read and write calls and bytes written (for Quorrel's main
# thread, what went to the terminal). picocom's time is nearly all system time and
# moves with the machine's load, so compare the ratios of runs taken together.
# Exit status 0 when the ratio of the medians meets the target: Quorrel at most 0.8
# times picocom. Not run by ctest.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
BUILD=$(realpath "${1:-$here/../build}")
QUORREL=$BUILD/quorrel
KAMSIM=$BUILD/kamsim
LINES=${FLOOD_LINES:-1650}
RUNS_SET=${RUNS:-}
RUNS=${RUNS:-3}
SPEED=115200
TARGET=0.8
LEAD=${FLOOD_LEAD:-6}   # seconds from the start of a run (ALT-H for Quorrel) to its flood
for b in "$QUORREL" "$KAMSIM"; do [ -x "$b" ] || { echo "no $b (build it first)" >&2; exit 2; }; done
command -v picocom >/dev/null || { echo "picocom is not installed" >&2; exit 2; }

WORK=$(mktemp -d /tmp/quorrel-cpu-bench.XXXXXX)
SOCK=$WORK/tmux.sock
KPID=
cleanup() {
  tmux -S "$SOCK" kill-server 2>/dev/null || true
  [ -n "$KPID" ] && kill "$KPID" 2>/dev/null || true
  if [ "${KEEP:-0}" = 1 ]; then echo "kept $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT

die() {
  echo "cpu_vs_picocom: $*" >&2
  echo "---- screen ----" >&2
  tmux -S "$SOCK" capture-pane -p -t bench >&2 2>/dev/null || true
  exit 1
}

# The scenarios and the flood's byte counts. Line k reads "FLOOD nnnnn " and text to 78
# characters; the last one ends in "FLOOD END".
python3 - "$WORK" "$LINES" "$LEAD" <<'EOF'
import sys
work, lines, lead = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
filler = "the quick brown fox jumps over the lazy dog 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ "
texts = []
for k in range(lines):
    head = "FLOOD %05d " % k
    body = (filler * 2)[k % len(filler):][: 78 - len(head)]
    t = (head + body)[:78]
    if k == lines - 1:
        t = t[: 78 - len(" FLOOD END")] + " FLOOD END"
    assert len(t) == 78
    texts.append(t.encode("ascii"))

def hexed(bs):
    return " ".join("%02X" % b for b in bs)

frame = lambda t: b"\xc0D1B" + t + b"\r\xc0"
with open(work + "/quorrel.scn", "w") as f:
    f.write("name flood of VHF stream B for Quorrel\n")
    f.write("host 0.5 raw %s\n" % hexed(frame(b"window for the flood")))
    f.write("host %.1f raw %s\n" % (lead, hexed(frame(texts[0]))))
    for t in texts[1:]:
        f.write("+0 raw %s\n" % hexed(frame(t)))
with open(work + "/picocom.scn", "w") as f:
    f.write("name the same lines for picocom\n")
    f.write("at %.1f raw %s\n" % (lead, hexed(texts[0] + b"\r\n")))
    for t in texts[1:]:
        f.write("+0 raw %s\n" % hexed(t + b"\r\n"))
with open(work + "/lines", "w") as f:
    f.write("".join(t.decode("ascii") + "\n" for t in texts))
with open(work + "/bytes", "w") as f:
    f.write("%d %d\n" % (sum(len(frame(t)) for t in texts), sum(len(t) + 2 for t in texts)))
EOF
read -r QBYTES PBYTES <"$WORK/bytes"
HZ=$(getconf CLK_TCK)

screen() { tmux -S "$SOCK" capture-pane -p -t bench; }
keys() { tmux -S "$SOCK" send-keys -t bench "$@"; }
shows() { screen | grep -qF -- "$1"; }
wait_screen() {
  local i=0
  until shows "$1"; do
    [ "$i" -lt $(($2 * 20 * ${WAIT_SCALE:-1})) ] || die "screen never showed: $1"
    sleep 0.05; i=$((i + 1))
  done
}
# The mode label, row 20 columns 22-56, stripped of blanks.
label() { screen | sed -n 21p | cut -c23-57 | sed 's/^ *//; s/ *$//'; }
wait_label() {
  local i=0
  until [ "$(label)" = "$1" ]; do
    [ "$i" -lt $(($2 * 20 * ${WAIT_SCALE:-1})) ] || die "mode label is \"$(label)\", expected \"$1\""
    sleep 0.05; i=$((i + 1))
  done
}
# CPU clock ticks (utime + stime, all threads) and bytes read (rchar) of a process.
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
rchar() { awk '/^rchar:/ { print $2 }' "/proc/$1/io"; }
ticks_to_s() { awk -v t="$1" -v hz="$HZ" 'BEGIN { printf "%.2f", t / hz }'; }
now() { date +%s.%N; }

# Start kamsim with a scenario; sets KPID and PTY.
start_kamsim() {
  rm -f "$WORK/kamsim.out" "$WORK/kamsim.log"
  "$KAMSIM" --speed "$SPEED" --scenario "$@" >"$WORK/kamsim.out" 2>"$WORK/kamsim.err" &
  KPID=$!
  local i=0
  until PTY=$(grep -o '/dev/pts/[0-9]*' "$WORK/kamsim.out" 2>/dev/null); do
    [ "$i" -lt 100 ] || die "kamsim printed no pseudo-terminal path: $(cat "$WORK/kamsim.err")"
    sleep 0.05; i=$((i + 1))
  done
}
stop_run() {
  tmux -S "$SOCK" kill-server 2>/dev/null || true
  kill "$KPID" 2>/dev/null || true
  wait "$KPID" 2>/dev/null || true
  KPID=
  sleep 0.3
}

# Per thread of a process: "tid utime stime switches reads writes written" (ticks;
# context switches, voluntary and not; read and write system calls; bytes written).
threads() {
  local t
  for t in /proc/"$1"/task/*; do
    awk -v tid="${t##*/}" '{ sub(/^.*\) /, ""); printf "%s %d %d", tid, $12, $13 }' "$t/stat"
    awk '/ctxt_switches/ { n += $2 } END { printf " %d", n }' "$t/status"
    awk '/^(syscr|syscw|wchar):/ { v[$1] = $2 } END { print " " v["syscr:"], v["syscw:"], v["wchar:"] }' "$t/io"
  done
}
# The difference of two threads listings of process PID, one line per thread.
thread_delta() {
  awk 'NR == FNR { u[$1] = $2; s[$1] = $3; x[$1] = $4; r[$1] = $5; w[$1] = $6; b[$1] = $7; next }
       { printf "    %-13s %5.2f CPU s (user %4.2f, system %4.2f), %6d switches, %6d reads, %6d writes (%d bytes)\n",
                $1 == pid ? "main thread" : "thread " $1, ($2 - u[$1] + $3 - s[$1]) / hz,
                ($2 - u[$1]) / hz, ($3 - s[$1]) / hz, $4 - x[$1], $5 - r[$1], $6 - w[$1], $7 - b[$1] }' \
    hz="$HZ" pid="$3" <(echo "$1") <(echo "$2")
}

# Measure a process from now (its flood not begun) to the flood's last line on screen;
# sets CPU (ticks), READ (bytes), WALL (seconds), TMUX_CPU (ticks of the tmux server).
measure() {
  local pid=$1 tpid c0 r0 t0 w0 limit
  tpid=$(tmux -S "$SOCK" display-message -p '#{pid}')
  shows "FLOOD 00000" && die "the flood began before the measurement (raise LEAD)"
  c0=$(cpu_ticks "$pid"); r0=$(rchar "$pid"); t0=$(cpu_ticks "$tpid"); w0=$(now)
  th0=$(threads "$pid")
  limit=$((LINES * 84 * 10 / SPEED * 3 + LEAD + 20))
  wait_screen "FLOOD END" "$limit"
  CPU=$(($(cpu_ticks "$pid") - c0)); READ=$(($(rchar "$pid") - r0))
  TMUX_CPU=$(($(cpu_ticks "$tpid") - t0))
  THREADS=$(thread_delta "$th0" "$(threads "$pid")" "$pid")
  WALL=$(awk -v a="$w0" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }')
}

# Check the screen saved in a file: the flood lines on it are the last ones of the flood,
# in order and intact.
check_screen() {
  python3 - "$1" "$WORK/lines" "$2" <<'PYEOF' || die "$3: the flood's end is not on screen as sent (see $1)"
import sys
rows = open(sys.argv[1], encoding="utf-8", errors="replace").read().split("\n")
sent = open(sys.argv[2], encoding="ascii").read().split("\n")[:-1]
want_rows = int(sys.argv[3])
shown = [r.rstrip() for r in rows if r.startswith("FLOOD ")]
if len(shown) < want_rows or shown != [t.rstrip() for t in sent[-len(shown):]]:
    sys.exit(1)
PYEOF
}

# kamsim's bytes to the program in a run (direction DCE of its log).
sent_bytes() {
  awk 'substr($0, 1, 15) ~ / DCE $/ { n += split(substr($0, 16, 48), h, " ") } END { print n + 0 }' "$WORK/kamsim.log"
}

# One run of Quorrel, flooded in the window of VHF stream B; sets the Q_ figures.
run_quorrel() {
  start_kamsim "$WORK/quorrel.scn" --log "$WORK/kamsim.log"
  rm -rf "$WORK/q"; mkdir -p "$WORK/q"
  printf '%s\r\n' "COM1 $PTY" "PORTSPEED 115200" "SOUND off" >"$WORK/q/quorrel.cfg"
  : >"$WORK/q/ignore.ver"
  tmux -S "$SOCK" -f /dev/null new-session -d -s bench -x 80 -y 25 -c "$WORK/q" \
    -e TERM=xterm-256color -e QUORREL_SOUND=off ${QUORREL_WRAP:-} "$QUORREL"
  tmux -S "$SOCK" set-option -s escape-time 10 >/dev/null
  local pid
  pid=$(tmux -S "$SOCK" display-message -p -t bench '#{pane_pid}')
  wait_screen "Press any key to begin....." 10
  keys Space
  wait_label "NORMAL MODE" 5
  keys M-h
  wait_label "HOST CMD:  VHF/A" 5
  # The flood's window opens half a second after host mode began; then PgDn twice.
  sleep "${WAIT_SCALE:-1}"
  keys PageDown
  wait_label "HOST MONITOR" 3
  keys PageDown
  wait_label "VHF/B" 3
  wait_screen "window for the flood" 3
  measure "$pid"
  screen >"$WORK/quorrel.screen"
  Q_CPU=$CPU Q_READ=$READ Q_WALL=$WALL Q_TMUX=$TMUX_CPU Q_THREADS=$THREADS
  stop_run
  Q_SENT=$(sent_bytes)
  check_screen "$WORK/quorrel.screen" 19 quorrel
}

# One run of picocom on the same lines as plain text; sets the P_ figures.
run_picocom() {
  start_kamsim "$WORK/picocom.scn" --log "$WORK/kamsim.log"
  tmux -S "$SOCK" -f /dev/null new-session -d -s bench -x 80 -y 25 -c "$WORK" \
    -e TERM=xterm-256color picocom -b "$SPEED" --noreset -q "$PTY"
  local pid
  pid=$(tmux -S "$SOCK" display-message -p -t bench '#{pane_pid}')
  # picocom drops what waited on the line before it opened it (kamsim's banner): give
  # it a second to settle.
  sleep "${WAIT_SCALE:-1}"
  kill -0 "$pid" 2>/dev/null || die "picocom did not start"
  measure "$pid"
  screen >"$WORK/picocom.screen"
  P_CPU=$CPU P_READ=$READ P_WALL=$WALL P_TMUX=$TMUX_CPU P_THREADS=$THREADS
  stop_run
  P_SENT=$(sent_bytes)
  check_screen "$WORK/picocom.screen" 23 picocom
}

report() {
  printf '  %-8s %5s CPU s in %4s s; kamsim sent %d bytes (flood %d), %d read by the process; tmux server %s CPU s\n' \
    "$1" "$(ticks_to_s "$2")" "$3" "$4" "$5" "$6" "$(ticks_to_s "$7")"
  echo "$8"
}

echo "flood: $LINES lines of 78 characters at $SPEED bps, $RUNS runs of each program"
QS=() PS=()
for run in $(seq "$RUNS"); do
  run_quorrel
  run_picocom
  QS+=("$Q_CPU") PS+=("$P_CPU")
  echo "run $run: quorrel/picocom $(awk -v q="$Q_CPU" -v p="$P_CPU" 'BEGIN { if (p > 0) printf "%.2f", q / p; else print "inf" }')"
  report quorrel "$Q_CPU" "$Q_WALL" "$Q_SENT" "$QBYTES" "$Q_READ" "$Q_TMUX" "$Q_THREADS"
  report picocom "$P_CPU" "$P_WALL" "$P_SENT" "$PBYTES" "$P_READ" "$P_TMUX" "$P_THREADS"
done
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
QM=$(median "${QS[@]}") PM=$(median "${PS[@]}")
ratio=$(awk -v q="$QM" -v p="$PM" 'BEGIN { if (p > 0) printf "%.2f", q / p; else print "inf" }')
echo "median CPU: quorrel $(ticks_to_s "$QM") s, picocom $(ticks_to_s "$PM") s"
echo "ratio quorrel/picocom: $ratio (target <= $TARGET)"
echo "reproduce: ${FLOOD_LINES:+FLOOD_LINES=$FLOOD_LINES }${RUNS_SET:+RUNS=$RUNS }$0 $BUILD"
awk -v r="$ratio" -v t="$TARGET" 'BEGIN { exit !(r != "inf" && r <= t) }'
