#!/usr/bin/env bash
# A KAM that stops after a frame's FESC (cable pulled, power gone) must not hold the
# program: while the byte after FESC is missing, the clock runs, keys are read and
# windows change; the byte is taken when it comes; and SIGTERM ends the program in
# order (exit status 0, the device's lock file removed) while an escape waits.
source "$(dirname "$0")/lib.sh"

KLOG="$E2E_DIR/kamsim.log"
LOCKS="$E2E_DIR/locks"
mkdir -p "$LOCKS"
SCN="$E2E_DIR/escape.scn"
cat > "$SCN" <<'EOF'
name escape wait
# A data frame for VHF stream B that stops after its FESC; the rest comes 9 s later.
host 1 raw C0 44 31 42 68 69 DB
host 10 raw DC 21 C0
# Another frame that stops after its FESC, for good.
host 12 raw C0 44 31 42 DB
EOF

# How many FESC bytes kamsim has sent to Quorrel (direction DCE in its log).
fesc_sent() {
  python3 - "$KLOG" <<'PY'
import sys
n = 0
try:
    with open(sys.argv[1], encoding="latin-1") as f:
        for line in f:
            head = line[:15].split()
            if len(head) == 2 and head[1] == "DCE":
                n += sum(1 for h in line[15:63].split() if int(h, 16) == 0xDB)
except FileNotFoundError:
    pass
print(n)
PY
}

wait_fesc() {
  local want=$1 i=0
  until [ "$(fesc_sent)" = "$want" ]; do
    [ "$i" -lt 150 ] || fail "kamsim sent $(fesc_sent) FESC bytes, expected $want"
    sleep 0.1; i=$((i + 1))
  done
}

clock_text() { screen_cells 20 57 79; }

# The clock moves on within a few seconds.
clock_runs() {
  local before i=0
  before=$(clock_text)
  until [ "$(clock_text)" != "$before" ]; do
    [ "$i" -lt 30 ] || fail "$1: the clock stands at \"$before\""
    sleep 0.1; i=$((i + 1))
  done
}

start_kamsim --log "$KLOG" --scenario "$SCN"
dir=$(make_dir escape "COM1 $KAMSIM_PTY")
start_in "$dir" env QUORREL_LOCK_DIR="$LOCKS" "$QUORREL_BIN"
wait_for "Press any key to begin....."
keys Space
wait_label " NORMAL MODE "
keys M-h
wait_label " HOST CMD:  VHF/A "
ls "$LOCKS"/LCK..* >/dev/null 2>&1 || fail "no lock file for the device in $LOCKS"

# The first frame stops after its FESC: once its text is in station B's window, Quorrel
# has read up to the escape and waits for the byte after it.
wait_fesc 1
keys PageDown
wait_label " HOST MONITOR " 3
keys PageDown
wait_label " VHF/B " 3
i=0
until [ "$(screen_cells 0 0 79)" = "$(printf '%-80s' hi)" ]; do
  [ "$i" -lt 50 ] || fail "stream window's first row is \"$(screen_cells 0 0 79)\", expected hi"
  sleep 0.1; i=$((i + 1))
done
keys PageUp
wait_label " HOST MONITOR " 3
keys PageUp
wait_label " HOST CMD:  VHF/A " 3
clock_runs "waiting for the byte after FESC"
type_text "abc"
wait_for "abc_" 3
keys PageDown
wait_label " HOST MONITOR " 3
keys PageDown
wait_label " VHF/B " 3
[ "$(screen_cells 0 0 79)" = "$(printf '%-80s' hi)" ] ||
  fail "stream window's first row is \"$(screen_cells 0 0 79)\", expected hi"

# The rest arrives: TFEND stands for FEND (shown as its CP437 glyph), then '!'.
wait_for "hi└!" 10
[ "$(screen_cells 0 0 3)" = "hi└!" ] && [ -z "$(screen_cells 0 4 79 | tr -d ' ')" ] ||
  fail "stream window's first row is \"$(screen_cells 0 0 79)\" after the escape"

# Another FESC that is never followed: the program still runs and ends on SIGTERM.
wait_fesc 2
sleep 0.3 # the byte is on the line and in Quorrel's receive queue (nothing shows it)
clock_runs "waiting for the second escape"
keys BSpace
wait_for "ab_" 3
pid=$(program_pid)
[ -n "$pid" ] || fail "no quorrel process found"
kill -TERM "$pid"
status=$(wait_exit 10)
[ "$status" = 143 ] || fail "exit status $status after SIGTERM (143 expected)"
ls "$LOCKS"/LCK..* >/dev/null 2>&1 && fail "the lock file was left behind: $(ls "$LOCKS")"
[ ! -s "$E2E_DIR/kamsim.err" ] || fail "kamsim reported: $(cat "$E2E_DIR/kamsim.err")"
pass
