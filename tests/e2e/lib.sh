#!/usr/bin/env bash
# Helpers for end-to-end tests: run the real programs in a tmux server of the test's
# own, type with send-keys and read the screen with capture-pane.
set -euo pipefail

: "${QUORREL_BIN:?QUORREL_BIN must name the quorrel binary}"
: "${KAMSIM_BIN:=}"
QUORREL_BIN=$(realpath "$QUORREL_BIN")
[ -z "$KAMSIM_BIN" ] || KAMSIM_BIN=$(realpath "$KAMSIM_BIN")

E2E_NAME=$(basename "$0" .sh)
E2E_DIR=$(mktemp -d "/tmp/quorrel-e2e-${E2E_NAME}.XXXXXX")
E2E_SOCK="$E2E_DIR/tmux.sock"
E2E_PIDS=()
# The tmux server's own settings: panes stay after their program ends (so its exit
# status can be read), and ESC-prefixed ALT keys pass on quickly.
printf '%s\n' 'set -g remain-on-exit on' 'set -sg escape-time 10' 'set -g status off' > "$E2E_DIR/tmux.conf"

e2e_cleanup() {
  tmux -S "$E2E_SOCK" kill-server 2>/dev/null || true
  for p in "${E2E_PIDS[@]:-}"; do [ -n "$p" ] && kill "$p" 2>/dev/null || true; done
  if [ "${E2E_KEEP:-0}" != 1 ]; then rm -rf "$E2E_DIR"; fi
}
trap e2e_cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "---- screen ----" >&2
  screen_text >&2 || true
  exit 1
}

# Start a command in a detached 80x25 tmux session named "main", in a directory. A small
# shell around it records the program's exit status for wait_exit.
start_in() {
  local dir=$1; shift
  rm -f "$E2E_DIR/exit.status"
  tmux -S "$E2E_SOCK" -f "$E2E_DIR/tmux.conf" new-session -d -s main -x "${E2E_COLS:-80}" -y "${E2E_ROWS:-25}" \
    -c "$dir" -e TERM=xterm-256color -e QUORREL_SOUND="${QUORREL_SOUND:-off}" \
    bash -c '"$@"; echo $? > "'"$E2E_DIR"'/exit.status"' e2e "$@"
}

screen_text() { tmux -S "$E2E_SOCK" capture-pane -p -t main; }

# Wait until the screen shows a text (fixed string), at most a number of seconds.
wait_for() {
  local text=$1 limit=${2:-10} i=0
  while [ "$i" -lt $((limit * 10)) ]; do
    if screen_text | grep -qF -- "$text"; then return 0; fi
    sleep 0.1; i=$((i + 1))
  done
  fail "screen never showed: $text"
}

# Wait until the screen no longer shows a text.
wait_gone() {
  local text=$1 limit=${2:-10} i=0
  while [ "$i" -lt $((limit * 10)) ]; do
    if ! screen_text | grep -qF -- "$text"; then return 0; fi
    sleep 0.1; i=$((i + 1))
  done
  fail "screen still shows: $text"
}

keys() { tmux -S "$E2E_SOCK" send-keys -t main "$@"; }
type_text() { tmux -S "$E2E_SOCK" send-keys -t main -l -- "$1"; }

pane_pid() { tmux -S "$E2E_SOCK" display-message -p -t main '#{pane_pid}'; }
# The pid of the program itself (the child of the pane's shell).
program_pid() { pgrep -P "$(pane_pid)" | head -n 1; }

# Wait for the program in the pane to end; prints its exit status.
wait_exit() {
  local limit=${1:-10} i=0
  while [ "$i" -lt $((limit * 10)) ]; do
    if [ -s "$E2E_DIR/exit.status" ]; then
      # The pane is dead once tmux has read all the program wrote: only then does the
      # screen show its last words (a loaded machine may keep tmux behind).
      i=0
      while [ "$i" -lt 50 ] &&
        [ "$(tmux -S "$E2E_SOCK" display-message -p -t main '#{pane_dead}' 2>/dev/null || echo 1)" != 1 ]; do
        sleep 0.1; i=$((i + 1))
      done
      cat "$E2E_DIR/exit.status"
      return 0
    fi
    sleep 0.1; i=$((i + 1))
  done
  fail "program did not end"
}

# Start kamsim on a pseudo-terminal; sets KAMSIM_PTY to the path it serves.
start_kamsim() {
  [ -n "$KAMSIM_BIN" ] || fail "KAMSIM_BIN not set"
  local out="$E2E_DIR/kamsim.out"
  # The new kamsim truncates the file only once it runs: an earlier kamsim's path must
  # not be read meanwhile.
  rm -f "$out"
  "$KAMSIM_BIN" "$@" >"$out" 2>"$E2E_DIR/kamsim.err" &
  E2E_PIDS+=($!)
  local i=0
  while [ "$i" -lt 100 ]; do
    KAMSIM_PTY=$(grep -so '/dev/pts/[0-9]*' "$out" | head -n 1 || true)
    [ -n "$KAMSIM_PTY" ] && return 0
    sleep 0.1; i=$((i + 1))
  done
  cat "$E2E_DIR/kamsim.err" >&2
  fail "kamsim printed no pseudo-terminal path"
}

# Start kamsim on a TCP port ("0": a free one) with more options; sets KAMSIM_PORT to the
# port it listens on and KAMSIM_PID.
start_kamsim_listen() {
  [ -n "$KAMSIM_BIN" ] || fail "KAMSIM_BIN not set"
  local where=$1; shift
  local out="$E2E_DIR/kamsim-listen.out"
  rm -f "$out" # as in start_kamsim: no earlier kamsim's port
  "$KAMSIM_BIN" --listen "$where" "$@" >"$out" 2>"$E2E_DIR/kamsim.err" &
  KAMSIM_PID=$!
  E2E_PIDS+=($!)
  local i=0
  while [ "$i" -lt 100 ]; do
    KAMSIM_PORT=$(grep -so 'serving tcp:.*' "$out" | head -n 1 | sed 's/.*://' || true)
    [ -n "$KAMSIM_PORT" ] && return 0
    sleep 0.1; i=$((i + 1))
  done
  cat "$E2E_DIR/kamsim.err" >&2
  fail "kamsim printed no TCP port"
}

# End a process (SIGTERM) and wait until it is gone, at most 5 s: pid, its name.
stop_process() {
  kill -TERM "$1" 2>/dev/null || true
  local i=0
  while kill -0 "$1" 2>/dev/null; do
    [ "$i" -lt 50 ] || fail "$2 did not end"
    sleep 0.1; i=$((i + 1))
  done
}

# End the kamsim that KAMSIM_PID names and wait until it is gone.
stop_kamsim() { stop_process "$KAMSIM_PID" kamsim; }

# A working directory with a quorrel.cfg of the given lines (CR LF) and ignore.ver.
make_dir() {
  local d="$E2E_DIR/$1"; shift
  mkdir -p "$d"
  : > "$d/ignore.ver"
  if [ $# -gt 0 ]; then printf '%s\r\n' "$@" > "$d/quorrel.cfg"; fi
  echo "$d"
}

pass() { echo "PASS: $E2E_NAME"; exit 0; }
# The test cannot run here (the build marks exit status 77 as skipped).
skip() { echo "SKIP: $E2E_NAME: $*"; exit 77; }

# ---- reading the screen by cells ----

# A copy of the screen, one row per element, taken by snap and read by cells.
SNAP=()
snap() { mapfile -t SNAP < <(screen_text); }

# Characters FROM..TO (inclusive, counted from 0) of row ROW of the last snap, blank-padded.
# Counted as characters, whatever the locale the test runs in.
cells() {
  local LC_ALL=C.UTF-8
  local line="${SNAP[$1]:-}"
  local cols=${E2E_COLS:-80}
  [ "${#line}" -lt "$cols" ] && line+=$(printf '%*s' $((cols - ${#line})) '')
  printf '%s' "${line:$2:$(($3 - $2 + 1))}"
}

# The same from the screen as it is now.
screen_cells() { snap; cells "$@"; }

# A text centred in a field of a width: (width - length) / 2 blanks in front, rounded down.
centred() {
  local text=$1 width=$2 pad
  pad=$(( (width - ${#text}) / 2 ))
  printf '%*s%s%*s' "$pad" '' "$text" $((width - pad - ${#text})) ''
}

# Wait until the mode label (row 20, columns 22-56 at 80x25; the status bar's row and
# the columns between port label and clock on a larger screen) shows a text, centred.
wait_label() {
  local want got i=0 cols=${E2E_COLS:-80} rows=${E2E_ROWS:-25}
  want=$(centred "$1" $((cols - 45)))
  while [ "$i" -lt $((${2:-10} * 10)) ]; do
    got=$(screen_cells $((rows - 5)) 22 $((cols - 24)))
    [ "$got" = "$want" ] && return 0
    sleep 0.1; i=$((i + 1))
  done
  fail "mode label is \"$got\", expected \"$want\""
}

# Start Quorrel in a directory, go past the title screen and into host mode: the command
# window of VHF/A is the current one. A command after the directory is started instead of
# the plain program (an environment for it, say).
start_host_mode() {
  local dir=$1; shift
  if [ $# -gt 0 ]; then start_in "$dir" "$@"; else start_in "$dir" "$QUORREL_BIN"; fi
  wait_for "Press any key to begin....."
  keys Space
  wait_label " NORMAL MODE "
  keys M-h
  wait_label " HOST CMD:  VHF/A "
}

# In host mode, wait for a station's connect and its notice to go, then go past the
# monitor window to the connected stream's window, whose mode label is given.
go_to_connect() {
  wait_for "INCOMING CONNECT" 15
  wait_gone "INCOMING CONNECT" 8
  keys PageDown
  wait_label " HOST MONITOR "
  keys PageDown
  wait_label "$1"
}

# Seconds (with fractions) from one EPOCHREALTIME reading to another, and whether at
# least S seconds lie between two readings.
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
at_least() { awk -v d="$(elapsed "$2" "$3")" -v s="$1" 'BEGIN { exit !(d >= s) }'; }

# ALT-X, answering yes to the exit question and to dropping connects if they are asked;
# prints the exit status.
exit_quorrel() {
  local i=0 asked_exit=0 asked_drop=0 screen
  keys M-x
  while [ -n "$(program_pid)" ]; do
    [ "$i" -lt 200 ] || fail "program did not end after ALT-X"
    screen=$(screen_text)
    if [ "$asked_exit" = 0 ] && grep -qF "Do you REALLY want to do exit now? [Y/n]" <<<"$screen"; then
      keys y; asked_exit=1
    elif [ "$asked_drop" = 0 ] && grep -qF "Do you REALLY want to do this? [y/N]" <<<"$screen"; then
      keys y; asked_drop=1
    fi
    sleep 0.1; i=$((i + 1))
  done
  wait_exit 5
}

# ---- kamsim's log ----

# What kamsim's log (the file KLOG names) says Quorrel sent (direction DTE). Each log line
# is a 15-character head (time, direction) and up to 16 hex bytes in the next 48 columns.
#   kamlog text            all bytes sent, printable ASCII as is, CR as \r, others \xHH
#   kamlog kam-text        the same of what kamsim sent to Quorrel (direction DCE)
#   kamlog frames          the FEND-delimited frames, one a line, in the same notation
#   kamlog count-frame F   how many frames are exactly F (F in that notation)
#   kamlog count-in T      how many frames contain the text T
kamlog() {
  python3 - "$KLOG" "$@" <<'EOF'
import codecs, sys

path, cmd, args = sys.argv[1], sys.argv[2], sys.argv[3:]
sent = bytearray()
try:
    with open(path, encoding="latin-1") as f:
        for line in f:
            head = line[:15].split()
            if len(head) == 2 and head[1] == ("DCE" if cmd == "kam-text" else "DTE"):
                sent += bytes(int(h, 16) for h in line[15:63].split())
except FileNotFoundError:
    pass

def show(bs):
    return "".join("\\r" if b == 13 else chr(b) if 32 <= b < 127 and b != 92 else "\\x%02x" % b for b in bs)

# Bytes between one FEND and the next; what comes before the first is no frame, nor is
# what follows the last (a frame not closed yet).
frames = [p for p in bytes(sent).split(b"\xc0")[1:-1] if p]
if cmd in ("text", "kam-text"):
    print(show(sent))
elif cmd == "frames":
    for p in frames:
        print(show(p))
elif cmd == "count-frame":
    want = codecs.escape_decode(args[0].encode("latin-1"))[0]
    print(sum(1 for p in frames if p == want))
elif cmd == "count-in":
    want = args[0].encode("latin-1")
    print(sum(1 for p in frames if want in p))
else:
    sys.exit("kamlog: unknown command " + cmd)
EOF
}

# Wait until a kamlog query prints a value.
wait_kamlog() {
  local want=$1 limit=$2 i=0; shift 2
  while [ "$i" -lt $((limit * 10)) ]; do
    [ "$(kamlog "$@")" = "$want" ] && return 0
    sleep 0.1; i=$((i + 1))
  done
  fail "kamsim log: '$*' gave \"$(kamlog "$@")\", expected \"$want\"; frames sent:
$(kamlog frames)"
}

# Wait until the bytes Quorrel sent (kamlog text, of the log KLOG names) contain a text.
wait_sent() {
  local want=$1 limit=${2:-10} i=0
  while [ "$i" -lt $((limit * 10)) ]; do
    case "$(kamlog text)" in *"$want"*) return 0 ;; esac
    sleep 0.1; i=$((i + 1))
  done
  fail "never sent: $want; sent: $(kamlog text)"
}

# The last change of the host's RTS line in a simulator's log: "low", "high", or nothing.
log_last_rts() { { grep -o 'RTS [a-z]*$' "$1" 2>/dev/null || true; } | tail -n 1 | cut -d' ' -f2; }

# The time the clock shows (row 20, columns 71-78 at 80x25; the status bar's row and the
# clock's place at its right end on a larger screen).
clock_time() { screen_cells $((${E2E_ROWS:-25} - 5)) $((${E2E_COLS:-80} - 9)) $((${E2E_COLS:-80} - 2)); }

# An error notice stays up until a key while the program goes on: with a text on the
# screen, it is still there after the clock has shown three new seconds; then Space
# closes it, and goes no further.
notice_stays_until_key() {
  local text=$1 last now changes=0 i=0
  last=$(clock_time)
  while [ "$changes" -lt 3 ]; do
    [ "$i" -lt 80 ] || fail "the clock stood still while \"$text\" was up"
    sleep 0.1; i=$((i + 1))
    now=$(clock_time)
    if [ "$now" != "$last" ]; then changes=$((changes + 1)); last=$now; fi
  done
  screen_text | grep -qF -- "$text" || fail "\"$text\" went without a key"
  keys Space
  wait_gone "$text" 3
}

# The port a helper server wrote into a file once it listens (at most 5 s); $2 names it.
wait_port_file() {
  local i=0
  while [ ! -s "$1" ]; do
    [ "$i" -lt 50 ] || fail "$2 did not start"
    sleep 0.1; i=$((i + 1))
  done
  cat "$1"
}

# A listener on 127.0.0.1 whose accept queue is full, so that the kernel drops further
# connection requests and a connect to it waits: its port in deaf_port.
start_deaf_listener() {
  python3 - "$E2E_DIR/deaf.port" <<'PY' &
import socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(0)
port = s.getsockname()[1]
held = []
for _ in range(4):
    c = socket.socket()
    c.setblocking(False)
    try:
        c.connect(("127.0.0.1", port))
    except BlockingIOError:
        pass
    held.append(c)
time.sleep(0.3)
open(sys.argv[1], "w").write(str(port))
time.sleep(120)
PY
  E2E_PIDS+=($!)
  deaf_port=$(wait_port_file "$E2E_DIR/deaf.port" "the deaf listener") || exit 1
}
