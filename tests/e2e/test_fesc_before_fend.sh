#!/usr/bin/env bash
# A frame from the KAM that ends in FESC FEND (a framing error, as from a line hit by
# noise): the FEND still ends that frame, the stray FESC is dropped, and the frames after
# it arrive whole in the window of their stream.
source "$(dirname "$0")/lib.sh"

SCN="$E2E_DIR/fesc.scn"
cat > "$SCN" <<'SCENARIO'
name FESC before FEND
# "ends in FESC", FESC, FEND; then "second frame" and "third frame", all on VHF stream B.
host 1 raw C0 44 31 42 65 6E 64 73 20 69 6E 20 46 45 53 43 DB C0
+0.2 raw C0 44 31 42 73 65 63 6F 6E 64 20 66 72 61 6D 65 0D C0
+0.2 raw C0 44 31 42 74 68 69 72 64 20 66 72 61 6D 65 0D C0
SCENARIO

KLOG="$E2E_DIR/kamsim.log"
start_kamsim --scenario "$SCN" --log "$KLOG"
dir=$(make_dir fesc "COM1 $KAMSIM_PTY")
start_host_mode "$dir"
# The frames have gone out (and open the window of VHF/B behind the monitor as they come).
i=0
until case "$(kamlog kam-text)" in *'third frame\r\xc0'*) true ;; *) false ;; esac; do
  [ "$i" -lt 100 ] || fail "kamsim never sent the third frame: $(kamlog kam-text)"
  sleep 0.1; i=$((i + 1))
done
keys PageDown
wait_label " HOST MONITOR " 3
keys PageDown
wait_label " VHF/B " 3
wait_for "third frame" 5
# The first frame has no CR of its own: the second goes on on its row.
[ "$(screen_cells 0 0 79)" = "$(printf '%-80s' 'ends in FESCsecond frame')" ] ||
  fail "first row is \"$(screen_cells 0 0 79)\""
[ "$(screen_cells 1 0 79)" = "$(printf '%-80s' 'third frame')" ] ||
  fail "second row is \"$(screen_cells 1 0 79)\""
[ "$(exit_quorrel)" = 0 ] || fail "exit status not 0"
pass
