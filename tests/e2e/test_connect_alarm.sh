#!/usr/bin/env bash
# A station calls in while Quorrel is in host mode: the incoming-connect pop-up names
# the caller and the stream and stays up for the alarm's four seconds, the connect log
# gets its line, the caller's window carries the callsign in the status bar, and the
# WAV file that stands in for the speaker holds the alarm's 1200/600 Hz tones.
#
# The simulated KAM runs its built-in demo: K1ABC calls in on VHF stream B with a BEL
# about 3 s after host mode begins ("host 3 call 1 B K1ABC" in scenarios/demo.scn).
source "$(dirname "$0")/lib.sh"

CALL=K1ABC

# A character repeated a number of times.
repeat() { local i; for ((i = 0; i < $2; i++)); do printf '%s' "$1"; done; }

# The incoming-connect pop-up: a double-bordered box from column 20, row 7 to column 60,
# row 11, with three texts centred on its interior rows.
check_popup() {
  local r text inner left right edge
  local -a texts=("INCOMING CONNECT" "$CALL" "VHF STREAM B")
  snap
  [[ "$(cells 7 20 20)$(cells 7 60 60)" =~ ^(╔╗|\+\+)$ ]] || fail "no pop-up top corners at row 7"
  [[ "$(cells 11 20 20)$(cells 11 60 60)" =~ ^(╚╝|\+\+)$ ]] || fail "no pop-up bottom corners at row 11"
  for r in 7 11; do
    edge=$(cells $r 21 59)
    [ "$edge" = "$(repeat ═ 39)" ] || [ "$edge" = "$(repeat - 39)" ] || fail "no pop-up edge at row $r: \"$edge\""
  done
  for r in 0 1 2; do
    text=${texts[$r]}
    [[ "$(cells $((8 + r)) 20 20)$(cells $((8 + r)) 60 60)" =~ ^(║║|\|\|)$ ]] ||
      fail "no pop-up side edges at row $((8 + r))"
    inner=$(cells $((8 + r)) 21 59)
    [[ "$inner" =~ ^(\ *)"$text"(\ *)$ ]] || fail "pop-up row $r is \"$inner\", expected \"$text\" centred"
    left=${#BASH_REMATCH[1]} right=${#BASH_REMATCH[2]}
    [ $((left - right)) -le 1 ] && [ $((right - left)) -le 1 ] ||
      fail "pop-up row $r \"$text\" is not centred ($left blanks before, $right after)"
  done
}

dir=$(make_dir station "COM1 sim" "SOUND wav alarm.wav" "AUTOLOGFILE connect.log")
wav="$dir/alarm.wav"
log="$dir/connect.log"

# SOUND in quorrel.cfg decides only while QUORREL_SOUND is not set.
start_in "$dir" env -u QUORREL_SOUND "$QUORREL_BIN"
wait_for "Press any key to begin....."
keys Space
wait_label " NORMAL MODE "

before=$(LC_ALL=C date +%H:%M:%S)
keys M-h
wait_label " HOST CMD:  VHF/A "

# The pop-up: up, its texts in place, still up after 2.5 s, gone by 7 s.
wait_for "INCOMING CONNECT" 15
up=$EPOCHREALTIME
check_popup
while ! at_least 2.5 "$up" "$EPOCHREALTIME"; do sleep 0.05; done
screen_text | grep -qF "INCOMING CONNECT" || fail "pop-up gone $(elapsed "$up" "$EPOCHREALTIME") s after it appeared"
check_popup
while screen_text | grep -qF "INCOMING CONNECT"; do
  at_least 7 "$up" "$EPOCHREALTIME" && fail "pop-up still up 7 s after it appeared"
  sleep 0.1
done
gone=$EPOCHREALTIME
after=$(LC_ALL=C date +%H:%M:%S)
echo "pop-up seen for $(elapsed "$up" "$gone") s"

# What the pop-up covered is back: the command window shows the connect text.
snap
for cell in "7 20" "7 60" "11 20" "11 60"; do
  case "$(cells ${cell% *} ${cell#* } ${cell#* })" in
    ╔|╗|╚|╝|+) fail "pop-up corner left on screen at row ${cell% *}, column ${cell#* }" ;;
  esac
done
wait_for "*** CONNECTED TO $CALL" 2
wait_label " HOST CMD:  VHF/A "

# The connect log: exactly one line, DOS line end, the full layout with a plausible time.
[ -f "$log" ] || fail "no connect log written"
[ "$(wc -l <"$log")" = 1 ] || fail "connect log holds $(wc -l <"$log") lines: $(cat -A "$log")"
line=$(head -n 1 "$log")
months="Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec"
re="^Incoming connect from $CALL at ([0-9]{2}:[0-9]{2}:[0-9]{2}) on [0-9]{2} ($months) [0-9]{4}    \\(VHF Stream B\\)"$'\r'"\$"
[[ "$line" =~ $re ]] || fail "connect log line is: $(cat -A "$log")"
stamp=${BASH_REMATCH[1]}
if [[ "$before" < "$after" || "$before" = "$after" ]]; then
  [[ ! "$stamp" < "$before" && ! "$stamp" > "$after" ]] ||
    fail "connect logged at $stamp, not between $before and $after"
fi

# PgDn walks to the monitor window and on to the caller's window, named in the status bar.
keys PageDown
wait_label " HOST MONITOR "
wait_for "W1AW>QST: QST de W1AW: the bulletin station is on the air." 3
keys PageDown
wait_label " VHF/B ($CALL)"
[ "$(screen_cells 0 0 79)" = "$(printf '%-80s' "*** CONNECTED TO $CALL")" ] ||
  fail "stream window's first row is \"$(screen_cells 0 0 79)\""
wait_for "Hello from $CALL, thanks for taking my call!" 3

status=$(exit_quorrel)
[ "$status" = 0 ] || fail "exit status $status after ALT-X"

# The WAV file: split into stretches of sound between silences, measure each stretch's
# frequency from its zero crossings, and find the alarm: one stretch of 4 s whose 200 ms
# parts alternate 1200 Hz and 600 Hz, ten pairs, then at least 100 ms of silence.
[ -s "$wav" ] || fail "no WAV file written"
python3 - "$wav" <<'EOF' || fail "WAV file does not hold the alarm"
import array, sys, wave

def quit(msg):
    print(msg, file=sys.stderr)
    sys.exit(1)

w = wave.open(sys.argv[1], "rb")
channels, width, rate, frames = w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes()
raw = w.readframes(frames)
if len(raw) != frames * channels * width:
    quit(f"header says {frames} frames, the data holds {len(raw)} bytes")
if width == 2:
    samples = array.array("h", raw)
    if sys.byteorder == "big":
        samples.byteswap()
elif width == 1:
    samples = [b - 128 for b in raw]
else:
    quit(f"unexpected sample width {width}")
samples = list(samples[::channels])
peak = max((abs(v) for v in samples), default=0)
if peak == 0:
    quit("the file is silent")

# Stretches of sound: silence is a run of near-zero samples of at least 10 ms.
quiet = peak / 20
min_gap = rate // 100
stretches, start, last_loud = [], None, None
for i, v in enumerate(samples):
    if abs(v) > quiet:
        if start is None:
            start = i
        elif i - last_loud > min_gap:
            stretches.append((start, last_loud + 1))
            start = i
        last_loud = i
if start is not None:
    stretches.append((start, last_loud + 1))

def frequency(a, b):
    """Hz from the sign changes of the loud samples in [a, b)."""
    changes, sign = 0, 0
    for v in samples[a:b]:
        if abs(v) <= quiet:
            continue
        s = 1 if v > 0 else -1
        if sign and s != sign:
            changes += 1
        sign = s
    return changes / 2 / ((b - a) / rate)

def near(f, want):
    return abs(f - want) <= want * 0.04

summary = []
alarms = []
for n, (a, b) in enumerate(stretches):
    length = (b - a) / rate
    gap = ((stretches[n + 1][0] if n + 1 < len(stretches) else len(samples)) - b) / rate
    summary.append(f"  at {a / rate:6.3f} s: {length:.3f} s of {frequency(a, b):.0f} Hz, then {gap:.3f} s quiet")
    if abs(length - 4.0) > 0.05:
        continue
    part = int(0.2 * rate)
    edge = rate // 100
    parts = [frequency(a + k * part + edge, a + (k + 1) * part - edge) for k in range(20)]
    if all(near(f, 1200 if k % 2 == 0 else 600) for k, f in enumerate(parts)) and gap >= 0.095:
        alarms.append(a / rate)
    else:
        summary.append("    200 ms parts: " + " ".join(f"{f:.0f}" for f in parts))

if len(alarms) != 1:
    print(f"{len(alarms)} alarms found in {len(stretches)} stretches of sound:", file=sys.stderr)
    print("\n".join(summary), file=sys.stderr)
    sys.exit(1)
print(f"alarm found at {alarms[0]:.3f} s of {len(samples) / rate:.3f} s ({rate} Hz, {len(stretches)} stretches)")
EOF
pass
