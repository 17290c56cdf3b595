#!/usr/bin/env bash
# Whole-process CPU of Quorrel against picocom while a line at 115200 bps floods them, in
# three arrival patterns: the bytes one at a time, 8-byte loads (a 16550A's FIFO trigger)
# and 64-byte loads (a USB adapter). Our own pty writer (pty_flood) paces the writes.
# Each program shows the text in an 80x25 tmux pane of its own (TERM tmux-256color, which
# has no back-colour erase); the runs go in turns: for each round, each pattern, Quorrel
# then picocom.
#
#   bench/flood_vs_picocom.sh [BUILD_DIR]        (default: the build directory next to it)
#   FLOOD_LINES=N   lines of 78 characters in the flood (default 1200, about 8.3 s of line)
#   RUNS=N          rounds (default 3); each figure is the median of its runs
#   CHUNKS="1 8 64" the arrival patterns (bytes per write)
#   KEEP=1          keep the temporary directory
#   PROFILE=FILE    record perf samples of Quorrel's floods into FILE (perf record -g)
#
# Quorrel: after ALT-H the writer sends one data frame of VHF stream B (its window opens),
# the script walks to that window with PgDn, and then the flood comes as data frames for
# that stream, FEND 'D' '1' 'B', 78 characters, CR, FEND each, back to back. picocom gets
# the same 78-character lines with CR LF as plain bytes. Measured from just before the
# flood to 0.5 s after its last byte (the screen is not polled meanwhile): CPU time of
# every thread of the process (schedstat, in nanoseconds), the tmux server's CPU, system
# calls per thread (perf stat on raw_syscalls:sys_enter, when perf can count them), the
# main thread's write calls and bytes written (for Quorrel: what went to the terminal, one
# write per refresh), and Quorrel's CPU per thread. The last screen must show the flood's end as sent.
# Exit status 0 when Quorrel's median CPU is at most 0.5 times picocom's in every pattern.
# Not run by ctest.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
BUILD=$(realpath "${1:-$here/../build}")
QUORREL=$BUILD/quorrel
WRITER=$BUILD/pty_flood
LINES=${FLOOD_LINES:-1200}
RUNS=${RUNS:-3}
CHUNKS=${CHUNKS:-"1 8 64"}
SPEED=115200
TARGET=0.5
for b in "$QUORREL" "$WRITER"; do [ -x "$b" ] || { echo "no $b (build it first)" >&2; exit 2; }; done
command -v picocom >/dev/null || { echo "picocom is not installed (scripts/deps.sh)" >&2; exit 2; }
PERF=
if command -v perf >/dev/null && perf stat -e raw_syscalls:sys_enter -x, true >/dev/null 2>&1; then PERF=perf; fi

WORK=$(mktemp -d /tmp/quorrel-flood-bench.XXXXXX)
SOCK=$WORK/tmux.sock
WPID=
cleanup() {
  tmux -S "$SOCK" kill-server 2>/dev/null || true
  [ -n "$WPID" ] && kill "$WPID" 2>/dev/null || true
  if [ "${KEEP:-0}" = 1 ]; then echo "kept $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT
die() {
  echo "flood_vs_picocom: $*" >&2
  tmux -S "$SOCK" capture-pane -p -t bench >&2 2>/dev/null || true
  exit 1
}

python3 - "$WORK" "$LINES" <<'EOF'
import sys
work, lines = sys.argv[1], int(sys.argv[2])
filler = "the quick brown fox jumps over the lazy dog 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ "
texts = []
for k in range(lines):
    head = "FLOOD %05d " % k
    t = (head + (filler * 2)[k % len(filler):])[:78]
    if k == lines - 1:
        t = t[: 78 - len(" FLOOD END")] + " FLOOD END"
    texts.append(t.encode("ascii"))
frame = lambda t: b"\xc0D1B" + t + b"\r\xc0"
open(work + "/q_pre", "wb").write(frame(b"window for the flood"))
open(work + "/q_flood", "wb").write(b"".join(frame(t) for t in texts))
open(work + "/p_pre", "wb").write(b"picocom is ready\r\n")
open(work + "/p_flood", "wb").write(b"".join(t + b"\r\n" for t in texts))
open(work + "/lines", "w").write("".join(t.decode("ascii") + "\n" for t in texts))
EOF

screen() { tmux -S "$SOCK" capture-pane -p -t bench; }
keys() { tmux -S "$SOCK" send-keys -t bench "$@"; }
shows() { screen | grep -qF -- "$1"; }
wait_screen() {
  local i=0
  until shows "$1"; do
    [ "$i" -lt $(($2 * 20)) ] || die "screen never showed: $1"
    sleep 0.05; i=$((i + 1))
  done
}
label() { screen | sed -n 21p | cut -c23-57 | sed 's/^ *//; s/ *$//'; }
wait_label() {
  local i=0
  until [ "$(label)" = "$1" ]; do
    [ "$i" -lt $(($2 * 20)) ] || die "mode label is \"$(label)\", expected \"$1\""
    sleep 0.05; i=$((i + 1))
  done
}
# Nanoseconds of CPU of all threads of a process.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ n += $1 } END { printf "%d", n }'; }
# Per thread: "tid syscr syscw wchar cpu_ns".
thread_io() {
  local t
  for t in /proc/"$1"/task/*; do
    awk -v tid="${t##*/}" -v cpu="$(cut -d' ' -f1 "$t/schedstat")" '/^(syscr|syscw|wchar):/ { v[$1] = $2 } END { print tid, v["syscr:"], v["syscw:"], v["wchar:"], cpu }' "$t/io"
  done
}
now() { date +%s.%N; }

start_writer() { # chunk, files...
  local chunk=$1; shift
  rm -f "$WORK/writer.out"
  "$WRITER" --speed "$SPEED" --chunk "$chunk" "$@" >"$WORK/writer.out" 2>"$WORK/writer.err" &
  WPID=$!
  local i=0
  until PTY=$(grep -o '/dev/pts/[0-9]*' "$WORK/writer.out" 2>/dev/null); do
    [ "$i" -lt 100 ] || die "pty_flood printed no path: $(cat "$WORK/writer.err")"
    sleep 0.05; i=$((i + 1))
  done
}
# Send the writer's next file and wait until it is written.
send_next() {
  local n want=$(( $(grep -c '^sent ' "$WORK/writer.out") + 1 )) i=0
  kill -USR1 "$WPID"
  until [ "$(grep -c '^sent ' "$WORK/writer.out")" -ge "$want" ]; do
    [ "$i" -lt $(($1 * 100)) ] || die "the writer did not finish its file"
    sleep 0.01; i=$((i + 1))
  done
}
stop_run() {
  tmux -S "$SOCK" kill-server 2>/dev/null || true
  kill "$WPID" 2>/dev/null || true
  wait "$WPID" 2>/dev/null || true
  WPID=
  sleep 0.3
}
new_pane() { # dir, command...
  local dir=$1; shift
  tmux -S "$SOCK" -f /dev/null new-session -d -s bench -x 80 -y 25 -c "$dir" \
    -e TERM=tmux-256color -e QUORREL_SOUND=off "$@"
  tmux -S "$SOCK" set-option -s escape-time 10 >/dev/null
  tmux -S "$SOCK" display-message -p -t bench '#{pane_pid}'
}

# Measure the flood: sets CPU (ns), TMUX (ns), WALL (s), SYSC (per-thread syscalls/s),
# MW (main-thread writes), MB (main-thread bytes written).
measure() {
  local pid=$1 tpid c0 t0 w0 io0 io1 pf=
  tpid=$(tmux -S "$SOCK" display-message -p '#{pid}')
  if [ -n "$PERF" ]; then
    perf stat -e raw_syscalls:sys_enter --per-thread -x, -o "$WORK/perf.out" -p "$pid" &
    pf=$!
    sleep 0.2
  fi
  local prof=
  if [ -n "${PROFILE:-}" ] && [ "$2" = quorrel ]; then
    perf record -q -F 4000 -g -o "$PROFILE" -p "$pid" 2>/dev/null &
    prof=$!
    sleep 0.3
  fi
  io0=$(thread_io "$pid")
  c0=$(cpu_ns "$pid"); t0=$(cpu_ns "$tpid"); w0=$(now)
  send_next 120
  sleep 0.5
  CPU=$(($(cpu_ns "$pid") - c0)); TMUX=$(($(cpu_ns "$tpid") - t0))
  WALL=$(awk -v a="$w0" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }')
  io1=$(thread_io "$pid")
  if [ -n "$prof" ]; then kill -INT "$prof"; wait "$prof" 2>/dev/null || true; fi
  if [ -n "$pf" ]; then
    kill -INT "$pf"; wait "$pf" 2>/dev/null || true
    SYSC=$(awk -F, -v w="$WALL" -v pid="$pid" '$4 ~ /raw_syscalls/ { n = split($1, a, "-"); printf "%s%s %.0f", sep, (a[n] == pid ? "main" : "thread " a[n]), $2 / w; sep = ", " }' "$WORK/perf.out")
  else
    SYSC="(perf cannot count system calls here)"
  fi
  read -r MW MB < <(awk -v pid="$pid" 'NR == FNR { w[$1] = $3; b[$1] = $4; next } $1 == pid { print $3 - w[$1], $4 - b[$1] }' <(echo "$io0") <(echo "$io1"))
  TCPU=$(awk -v pid="$pid" -v wall="$WALL" 'NR == FNR { c[$1] = $5; next } ($1 in c) { printf "%s%s %.2f", sep, ($1 == pid ? "main" : "thread " $1), ($5 - c[$1]) / 1e6 / wall; sep = ", " }' <(echo "$io0") <(echo "$io1"))
}

check_screen() { # file, rows wanted, who
  python3 - "$1" "$WORK/lines" "$2" <<'PYEOF' || die "$3: the flood's end is not on screen as sent"
import sys
rows = open(sys.argv[1], encoding="utf-8", errors="replace").read().split("\n")
sent = open(sys.argv[2], encoding="ascii").read().split("\n")[:-1]
shown = [r.strip(" \u2551|") .rstrip() for r in rows]
shown = [r[r.index("FLOOD "):] for r in shown if "FLOOD " in r]
if len(shown) < int(sys.argv[3]) or shown != [t.rstrip() for t in sent[-len(shown):]]:
    sys.exit(1)
PYEOF
}

run_quorrel() { # chunk
  start_writer "$1" "$WORK/q_pre" "$WORK/q_flood"
  rm -rf "$WORK/q"; mkdir -p "$WORK/q"
  printf '%s\r\n' "COM1 $PTY" "PORTSPEED 115200" "SOUND off" >"$WORK/q/quorrel.cfg"
  : >"$WORK/q/ignore.ver"
  local pid
  pid=$(new_pane "$WORK/q" "$QUORREL")
  wait_screen "Press any key to begin....." 10
  keys Space
  wait_label "NORMAL MODE" 5
  keys M-h
  wait_label "HOST CMD:  VHF/A" 5
  send_next 5
  keys PageDown; wait_label "HOST MONITOR" 3
  keys PageDown; wait_label "VHF/B" 3
  wait_screen "window for the flood" 3
  measure "$pid" quorrel
  screen >"$WORK/quorrel.screen"
  stop_run
  check_screen "$WORK/quorrel.screen" 15 quorrel
}

run_picocom() { # chunk
  start_writer "$1" "$WORK/p_pre" "$WORK/p_flood"
  local pid
  pid=$(new_pane "$WORK" picocom -b "$SPEED" --noreset -q "$PTY")
  sleep 1
  kill -0 "$pid" 2>/dev/null || die "picocom did not start"
  send_next 5
  wait_screen "picocom is ready" 3
  measure "$pid" picocom
  screen >"$WORK/picocom.screen"
  stop_run
  check_screen "$WORK/picocom.screen" 23 picocom
}

ms() { awk -v n="$1" -v w="$2" 'BEGIN { printf "%.2f", n / 1e6 / w }'; } # ms of CPU per s

echo "flood: $LINES lines of 78 characters at $SPEED bps in writes of ${CHUNKS// /, } bytes; $RUNS rounds"
declare -A QC PC QT PT
for run in $(seq "$RUNS"); do
  for chunk in $CHUNKS; do
    run_quorrel "$chunk"
    q_cpu=$CPU q_tmux=$TMUX q_wall=$WALL q_sysc=$SYSC q_mw=$MW q_mb=$MB q_tcpu=$TCPU
    run_picocom "$chunk"
    QC[$chunk]+="$q_cpu " PC[$chunk]+="$CPU " QT[$chunk]+="$q_tmux " PT[$chunk]+="$TMUX "
    printf 'round %d, %2d-byte writes: quorrel/picocom %s\n' "$run" "$chunk" \
      "$(awk -v q="$q_cpu" -v p="$CPU" 'BEGIN { printf "%.2f", (p > 0 ? q / p : 99) }')"
    printf '  quorrel %6s ms CPU/s (by thread: %s; tmux server %s); %s terminal writes/s (one per refresh), %s bytes/s to the terminal; system calls/s by thread: %s\n' \
      "$(ms "$q_cpu" "$q_wall")" "$q_tcpu" "$(ms "$q_tmux" "$q_wall")" \
      "$(awk -v n="$q_mw" -v w="$q_wall" 'BEGIN { printf "%.1f", n / w }')" \
      "$(awk -v n="$q_mb" -v w="$q_wall" 'BEGIN { printf "%.0f", n / w }')" "$q_sysc"
    printf '  picocom %6s ms CPU/s (tmux server %s); %s terminal writes/s, %s bytes/s to the terminal; system calls/s by thread: %s\n' \
      "$(ms "$CPU" "$WALL")" "$(ms "$TMUX" "$WALL")" \
      "$(awk -v n="$MW" -v w="$WALL" 'BEGIN { printf "%.1f", n / w }')" \
      "$(awk -v n="$MB" -v w="$WALL" 'BEGIN { printf "%.0f", n / w }')" "$SYSC"
  done
done
median() { printf '%s\n' $1 | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
met=1
echo "medians of $RUNS (CPU seconds over the flood, all threads):"
for chunk in $CHUNKS; do
  qm=$(median "${QC[$chunk]}") pm=$(median "${PC[$chunk]}") qt=$(median "${QT[$chunk]}") pt=$(median "${PT[$chunk]}")
  r=$(awk -v q="$qm" -v p="$pm" 'BEGIN { printf "%.2f", (p > 0 ? q / p : 99) }')
  rt=$(awk -v q="$qt" -v p="$pt" 'BEGIN { printf "%.2f", (p > 0 ? q / p : 99) }')
  printf '  %2d-byte writes: quorrel %.3f s, picocom %.3f s, ratio %s (target <= %s); tmux server %.3f s vs %.3f s, ratio %s (target <= 1)\n' \
    "$chunk" "$(awk -v n="$qm" 'BEGIN { print n / 1e9 }')" "$(awk -v n="$pm" 'BEGIN { print n / 1e9 }')" "$r" "$TARGET" \
    "$(awk -v n="$qt" 'BEGIN { print n / 1e9 }')" "$(awk -v n="$pt" 'BEGIN { print n / 1e9 }')" "$rt"
  awk -v r="$r" -v t="$TARGET" -v rt="$rt" 'BEGIN { exit !(r <= t && rt <= 1) }' || met=0
done
echo "reproduce: ${FLOOD_LINES:+FLOOD_LINES=$FLOOD_LINES }RUNS=$RUNS $0 $BUILD"
[ "$met" = 1 ] && echo "target met in every pattern" || echo "target NOT met in every pattern"
[ "$met" = 1 ]
