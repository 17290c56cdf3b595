#!/usr/bin/env bash
# Whole-process CPU of Quorrel against four other terminal programs (picocom, tio,
# minicom and GNU screen) while a line at 115200 bps floods them, in three arrival
# patterns: the bytes one at a time, 8-byte loads (a 16550A's FIFO trigger) and 64-byte
# loads (a USB adapter). Our own pty writer (pty_flood) paces the writes. Each program
# shows the text in an 80x25 tmux pane of its own (or PANE_COLS x PANE_ROWS; TERM
# tmux-256color, which has no back-colour erase); the runs go in turns: for each round,
# each pattern, Quorrel and then each peer.
#
#   bench/flood_vs_picocom.sh [BUILD_DIR]        (default: the build directory next to it)
#   FLOOD_LINES=N   lines of 78 characters in the flood (default 1200, about 8.3 s of line)
#   RUNS=N          rounds (default 3); each figure is the median of its runs
#   CHUNKS="1 8 64" the arrival patterns (bytes per write)
#   PEERS="picocom tio minicom screen floor"  the programs Quorrel is measured against
#                   (picocom is always among them); "floor" is wake_floor, no peer but
#                   what any program pays here for waking every 85 ms, reading the line
#                   and writing the text to its terminal: the floor under Quorrel's cost
#   PANE_COLS=N PANE_ROWS=N  the panes' size (default 80x25)
#   KEEP=1          keep the temporary directory
#   PROFILE=FILE    record perf samples of Quorrel's floods into FILE (perf record -g)
#   CALLGRIND=FILE  run Quorrel under callgrind instead, counting the instructions of its
#                   floods only (--instr-atstart=no, switched on for the flood); prints
#                   instructions per byte of the flood. The CPU figures then include
#                   the tool's, so use it with RUNS=1 and one pattern.
#
# The peers are Debian packages (picocom, tio, minicom, screen); scripts/deps.sh
# --bench installs them, and this script runs it when one is missing.
#
# Quorrel: after ALT-H the writer sends one data frame of VHF stream B (its window opens),
# the script walks to that window with PgDn, and then the flood comes as data frames for
# that stream, FEND 'D' '1' 'B', 78 characters, CR, FEND each, back to back. The peers
# get the same 78-character lines with CR LF as plain bytes. Measured from just before
# the flood to 0.5 s after its last byte (the screen is not polled meanwhile): CPU time
# of every thread of the program's processes (schedstat, in nanoseconds; GNU screen's
# front end and its server both count), the tmux server's CPU, system calls per thread
# (perf stat on raw_syscalls:sys_enter, when perf can count them), the main thread's
# write calls and bytes written (for Quorrel: what went to the terminal, one write per
# refresh), and Quorrel's CPU per thread. The last screen must show the flood's end as
# sent. Before its first flood, Quorrel's wake-ups (voluntary context switches) per thread are
# counted over 10 s of idle host mode. The load average is printed at the start and the
# end of the run.
# Exit status 0 when, in every pattern, Quorrel's median CPU is at most 0.2 times that of
# the cheapest peer of the run in that pattern (the medians compared as measured, not as
# printed), and its tmux server costs no more than that peer's. Not run by ctest.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
BUILD=$(realpath "${1:-$here/../build}")
QUORREL=$BUILD/quorrel
WRITER=$BUILD/pty_flood
LINES=${FLOOD_LINES:-1200}
RUNS=${RUNS:-3}
CHUNKS=${CHUNKS:-"1 8 64"}
PEERS=${PEERS:-"picocom tio minicom screen floor"}
case " $PEERS " in *" picocom "*) ;; *) PEERS="picocom $PEERS" ;; esac
SPEED=115200
TARGET=0.2
for b in "$QUORREL" "$WRITER"; do [ -x "$b" ] || { echo "no $b (build it first)" >&2; exit 2; }; done
[ -x "$BUILD/wake_floor" ] || { echo "no $BUILD/wake_floor (build it first)" >&2; exit 2; }
for peer in $PEERS; do
  [ "$peer" = floor ] && continue
  command -v "$peer" >/dev/null && continue
  bash "$here/../scripts/deps.sh" --bench || true
  command -v "$peer" >/dev/null || { echo "$peer is not installed (scripts/deps.sh --bench)" >&2; exit 2; }
done
PERF=
if command -v perf >/dev/null && perf stat -e raw_syscalls:sys_enter -x, true >/dev/null 2>&1; then PERF=perf; fi
if [ -n "${CALLGRIND:-}" ]; then
  command -v valgrind >/dev/null && command -v callgrind_control >/dev/null ||
    { echo "CALLGRIND needs valgrind" >&2; exit 2; }
  CALLGRIND=$(realpath -m "$CALLGRIND")
fi

WORK=$(mktemp -d /tmp/quorrel-flood-bench.XXXXXX)
SOCK=$WORK/tmux.sock
WPID=
PANE_PIDS=
cleanup() {
  tmux -S "$SOCK" kill-server 2>/dev/null || true
  [ -n "$WPID" ] && kill "$WPID" 2>/dev/null || true
  # shellcheck disable=SC2086
  [ -n "$PANE_PIDS" ] && kill $PANE_PIDS 2>/dev/null || true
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
open(work + "/p_pre", "wb").write(b"the peer is ready\r\n")
open(work + "/p_flood", "wb").write(b"".join(t + b"\r\n" for t in texts))
open(work + "/lines", "w").write("".join(t.decode("ascii") + "\n" for t in texts))
EOF
FLOOD_BYTES=$(stat -c %s "$WORK/q_flood")

screen_text() { tmux -S "$SOCK" capture-pane -p -t bench; }
keys() { tmux -S "$SOCK" send-keys -t bench "$@"; }
shows() { screen_text | grep -qF -- "$1"; }
WAIT_SCALE=1
wait_screen() {
  local i=0
  until shows "$1"; do
    [ "$i" -lt $(($2 * 20 * WAIT_SCALE)) ] || die "screen never showed: $1"
    sleep 0.05; i=$((i + 1))
  done
}
# The mode label: the status bar's row (H - 5), between the port label and the clock.
label() {
  screen_text | sed -n "$((${PANE_ROWS:-25} - 4))p" | cut -c"23-$((${PANE_COLS:-80} - 23))" | sed 's/^ *//; s/ *$//'
}
wait_label() {
  local i=0
  until [ "$(label)" = "$1" ]; do
    [ "$i" -lt $(($2 * 20 * WAIT_SCALE)) ] || die "mode label is \"$(label)\", expected \"$1\""
    sleep 0.05; i=$((i + 1))
  done
}
# A process and all its descendants (GNU screen's server is a child of its front end).
tree_pids() {
  ps -e -o pid=,ppid= | awk -v root="$1" '
    { parent[$1] = $2 }
    END {
      want[root] = 1; n = 1
      while (n) { n = 0; for (p in parent) if (!(p in want) && (parent[p] in want)) { want[p] = 1; n = 1 } }
      for (p in want) printf "%s ", p
    }'
}
# Nanoseconds of CPU of all threads of the given processes, counted in floating point
# (awk's %d stops at 2^31 - 1, 2.147 s).
cpu_ns() {
  local p files=()
  for p in "$@"; do files+=(/proc/"$p"/task/*/schedstat); done
  cat "${files[@]}" 2>/dev/null | awk '{ n += $1 } END { printf "%.0f", n }'
}
# Per thread: "tid syscr syscw wchar cpu_ns".
thread_io() {
  local t
  for t in /proc/"$1"/task/*; do
    awk -v tid="${t##*/}" -v cpu="$(cut -d' ' -f1 "$t/schedstat")" '/^(syscr|syscw|wchar):/ { v[$1] = $2 } END { print tid, v["syscr:"], v["syscw:"], v["wchar:"], cpu }' "$t/io"
  done
}
# Wake-ups of every thread of a process (its voluntary context switches: each sleep that
# ended), "tid count" per line.
thread_switches() {
  local t
  for t in /proc/"$1"/task/*; do
    awk -v tid="${t##*/}" '/^voluntary_ctxt_switches:/ { n = $2 } END { print tid, n }' "$t/status"
  done
}
now() { date +%s.%N; }
loadavg() { cut -d' ' -f1-3 /proc/loadavg; }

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
  local want=$(( $(grep -c '^sent ' "$WORK/writer.out") + 1 )) i=0
  kill -USR1 "$WPID"
  until [ "$(grep -c '^sent ' "$WORK/writer.out")" -ge "$want" ]; do
    [ "$i" -lt $(($1 * 100)) ] || die "the writer did not finish its file"
    sleep 0.01; i=$((i + 1))
  done
}
stop_run() {
  tmux -S "$SOCK" kill-server 2>/dev/null || true
  # GNU screen's server outlives its pane: every process of the pane ends here.
  # shellcheck disable=SC2086
  [ -n "$PANE_PIDS" ] && kill $PANE_PIDS 2>/dev/null || true
  PANE_PIDS=
  kill "$WPID" 2>/dev/null || true
  wait "$WPID" 2>/dev/null || true
  WPID=
  sleep 0.3
}
new_pane() { # dir, command...
  local dir=$1; shift
  tmux -S "$SOCK" -f /dev/null new-session -d -s bench -x "${PANE_COLS:-80}" -y "${PANE_ROWS:-25}" -c "$dir" \
    -e TERM=tmux-256color -e QUORREL_SOUND=off -e HOME="$dir" -e SCREENDIR="$dir/.screens" "$@"
  tmux -S "$SOCK" set-option -s escape-time 10 >/dev/null
  tmux -S "$SOCK" display-message -p -t bench '#{pane_pid}'
}

# Measure the flood of the program whose pane runs pid: sets CPU (ns), TMUX (ns),
# WALL (s), SYSC (per-thread syscalls/s), MW (main-thread writes), MB (main-thread
# bytes written), TCPU (CPU per thread).
measure() {
  local pid=$1 who=$2 tpid c0 t0 w0 io0 io1 pf= pids
  pids=$(tree_pids "$pid")
  PANE_PIDS=$pids
  tpid=$(tmux -S "$SOCK" display-message -p '#{pid}')
  if [ -n "$PERF" ]; then
    # shellcheck disable=SC2086
    perf stat -e raw_syscalls:sys_enter --per-thread -x, -o "$WORK/perf.out" -p "$(echo $pids | tr ' ' ,)" &
    pf=$!
    sleep 0.2
  fi
  local prof=
  if [ -n "${PROFILE:-}" ] && [ "$who" = quorrel ]; then
    perf record -q -F 4000 -g -o "$PROFILE" -p "$pid" 2>/dev/null &
    prof=$!
    sleep 0.3
  fi
  if [ -n "${CALLGRIND:-}" ] && [ "$who" = quorrel ]; then callgrind_control -i on "$pid" >/dev/null; fi
  io0=$(thread_io "$pid")
  # shellcheck disable=SC2086
  c0=$(cpu_ns $pids); t0=$(cpu_ns "$tpid"); w0=$(now)
  send_next 120
  sleep 0.5
  # shellcheck disable=SC2086
  CPU=$(($(cpu_ns $pids) - c0)); TMUX=$(($(cpu_ns "$tpid") - t0))
  WALL=$(awk -v a="$w0" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }')
  io1=$(thread_io "$pid")
  if [ -n "${CALLGRIND:-}" ] && [ "$who" = quorrel ]; then
    callgrind_control -i off "$pid" >/dev/null
    callgrind_control -d "$pid" >/dev/null
  fi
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
  rm -rf "$WORK/q"; mkdir -p "$WORK/q/.screens"
  printf '%s\r\n' "COM1 $PTY" "PORTSPEED 115200" "SOUND off" >"$WORK/q/quorrel.cfg"
  : >"$WORK/q/ignore.ver"
  local pid
  if [ -n "${CALLGRIND:-}" ]; then
    WAIT_SCALE=10
    rm -f "$CALLGRIND"*
    pid=$(new_pane "$WORK/q" valgrind --tool=callgrind --instr-atstart=no \
      --callgrind-out-file="$CALLGRIND" "$QUORREL")
  else
    pid=$(new_pane "$WORK/q" "$QUORREL")
  fi
  wait_screen "Press any key to begin....." 10
  keys Space
  wait_label "NORMAL MODE" 5
  keys M-h
  wait_label "HOST CMD:  VHF/A" 5
  send_next 5
  keys PageDown; wait_label "HOST MONITOR" 3
  keys PageDown; wait_label "VHF/B" 3
  wait_screen "window for the flood" 3
  if [ -z "$IDLE" ] && [ -z "${CALLGRIND:-}" ]; then
    # Wake-ups while nothing comes (host mode, the stream window shown): the clock's
    # once a second and nothing else.
    sleep 1
    local s0 s1
    s0=$(thread_switches "$pid"); sleep "$IDLE_SECONDS"; s1=$(thread_switches "$pid")
    IDLE=$(awk -v pid="$pid" -v secs="$IDLE_SECONDS" 'NR == FNR { c[$1] = $2; next } ($1 in c) { printf "%s%s %.1f", sep, ($1 == pid ? "main" : "thread " $1), ($2 - c[$1]) / secs; sep = ", " }' <(echo "$s0") <(echo "$s1"))
  fi
  measure "$pid" quorrel
  if [ -n "${CALLGRIND:-}" ]; then sleep 2; fi # the dump is written meanwhile
  screen_text >"$WORK/quorrel.screen"
  stop_run
  WAIT_SCALE=1
  check_screen "$WORK/quorrel.screen" 15 quorrel
}

# How each peer is started on the line at 115200 bps, showing what comes as it comes.
peer_command() { # peer, pty
  case $1 in
  picocom) echo picocom -b "$SPEED" --noreset -q "$2" ;;
  tio) echo tio -b "$SPEED" "$2" ;;
  minicom) echo minicom -o -c off -b "$SPEED" -D "$2" ;;
  screen) echo screen "$2" "$SPEED" ;;
  floor) echo "$BUILD/wake_floor" "$2" ;;
  *) die "no command for the peer $1" ;;
  esac
}

run_peer() { # peer, chunk
  start_writer "$2" "$WORK/p_pre" "$WORK/p_flood"
  rm -rf "$WORK/$1"; mkdir -p "$WORK/$1/.screens"; chmod 700 "$WORK/$1/.screens"
  local pid
  # shellcheck disable=SC2046
  pid=$(new_pane "$WORK/$1" $(peer_command "$1" "$PTY"))
  sleep 1
  kill -0 "$pid" 2>/dev/null || die "$1 did not start"
  send_next 5
  wait_screen "the peer is ready" 5
  measure "$pid" "$1"
  screen_text >"$WORK/$1.screen"
  stop_run
  check_screen "$WORK/$1.screen" 15 "$1"
}

ms() { awk -v n="$1" -v w="$2" 'BEGIN { printf "%.2f", n / 1e6 / w }'; } # ms of CPU per s
per_s() { awk -v n="$1" -v w="$2" 'BEGIN { printf "%.1f", n / w }'; }

IDLE= IDLE_SECONDS=10
LOAD_START=$(loadavg)
echo "flood: $LINES lines of 78 characters at $SPEED bps in writes of ${CHUNKS// /, } bytes; $RUNS rounds; peers: $PEERS"
echo "load average at the start: $LOAD_START"
declare -A CPUS TMUXS
for run in $(seq "$RUNS"); do
  for chunk in $CHUNKS; do
    run_quorrel "$chunk"
    CPUS[quorrel,$chunk]+="$CPU " TMUXS[quorrel,$chunk]+="$TMUX "
    printf 'round %d, %2d-byte writes:\n' "$run" "$chunk"
    printf '  %-8s %6s ms CPU/s (by thread: %s; tmux server %s); %s terminal writes/s (one per refresh), %s bytes/s to the terminal; system calls/s by thread: %s\n' \
      quorrel "$(ms "$CPU" "$WALL")" "$TCPU" "$(ms "$TMUX" "$WALL")" \
      "$(per_s "$MW" "$WALL")" "$(per_s "$MB" "$WALL")" "$SYSC"
    if [ -n "${CALLGRIND:-}" ]; then
      callgrind_annotate "$(ls -t "$CALLGRIND".* | head -1)" 2>/dev/null | awk -v b="$FLOOD_BYTES" '/PROGRAM TOTALS/ { gsub(",", "", $1); printf "  callgrind: %.0f instructions, %.0f a byte of the flood (%d bytes)\n", $1, $1 / b, b; exit }'
    fi
    for peer in $PEERS; do
      run_peer "$peer" "$chunk"
      CPUS[$peer,$chunk]+="$CPU " TMUXS[$peer,$chunk]+="$TMUX "
      printf '  %-8s %6s ms CPU/s (tmux server %s); %s terminal writes/s, %s bytes/s to the terminal; system calls/s by thread: %s\n' \
        "$peer" "$(ms "$CPU" "$WALL")" "$(ms "$TMUX" "$WALL")" \
        "$(per_s "$MW" "$WALL")" "$(per_s "$MB" "$WALL")" "$SYSC"
    done
  done
done
median() { printf '%s\n' $1 | sort -n | awk '{ v[NR] = $1 } END { printf "%.0f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
secs() { awk -v n="$1" 'BEGIN { printf "%.3f", n / 1e9 }'; }
ratio() { awk -v q="$1" -v p="$2" 'BEGIN { printf "%.2f", (p > 0 ? q / p : 99) }'; }
ratio3() { awk -v q="$1" -v p="$2" 'BEGIN { printf "%.3f", (p > 0 ? q / p : 99) }'; }
met=1
echo "medians of $RUNS (CPU seconds over the flood, every thread of every process; in brackets the ratio to picocom):"
printf '| writes of | quorrel |'; for peer in $PEERS; do printf ' %s |' "$peer"; done
printf ' cheapest peer | quorrel / cheapest peer | tmux server, quorrel / cheapest peer |\n'
printf '|---|---|'; for peer in $PEERS; do printf -- '---|'; done; printf -- '---|---|---|\n'
for chunk in $CHUNKS; do
  qm=$(median "${CPUS[quorrel,$chunk]}") pm=$(median "${CPUS[picocom,$chunk]}")
  qt=$(median "${TMUXS[quorrel,$chunk]}")
  printf '| %d byte%s | %s s |' "$chunk" "$([ "$chunk" = 1 ] || echo s)" "$(secs "$qm")"
  best= bestv=
  for peer in $PEERS; do
    m=$(median "${CPUS[$peer,$chunk]}")
    printf ' %s s (%s) |' "$(secs "$m")" "$(ratio "$m" "$pm")"
    [ "$peer" = floor ] && continue
    if [ -z "$bestv" ] || [ "$m" -lt "$bestv" ]; then best=$peer bestv=$m; fi
  done
  bt=$(median "${TMUXS[$best,$chunk]}")
  printf ' %s | %s (target <= %s) | %s s / %s s, %s (target <= 1) |\n' "$best" "$(ratio3 "$qm" "$bestv")" \
    "$TARGET" "$(secs "$qt")" "$(secs "$bt")" "$(ratio3 "$qt" "$bt")"
  # The verdict on the medians themselves: 0.2049 is not "0.20".
  awk -v q="$qm" -v p="$bestv" -v t="$TARGET" -v qt="$qt" -v pt="$bt" \
    'BEGIN { exit !(p > 0 && q <= t * p && pt > 0 && qt <= pt) }' || met=0
done
[ -n "$IDLE" ] && echo "quorrel idle in host mode before the first flood: wake-ups a second by thread: $IDLE"
echo "load average at the start: $LOAD_START; at the end: $(loadavg)"
echo "reproduce: ${FLOOD_LINES:+FLOOD_LINES=$FLOOD_LINES }PEERS=\"$PEERS\" CHUNKS=\"$CHUNKS\" RUNS=$RUNS $0 $BUILD"
[ "$met" = 1 ] && echo "target met in every pattern" || echo "target NOT met in every pattern"
[ "$met" = 1 ]
