#!/usr/bin/env bash
# Long options of the real binary: --help and --version answer on standard output and
# end with 0 before anything else happens (no settings read, no sample written, no
# port opened); any other long option is named on standard error with the hint to
# --help and ends with 2. The single-dash -h still starts in host mode.
source "$(dirname "$0")/lib.sh"

dir=$(make_dir empty)
run() { (cd "$dir" && "$QUORREL_BIN" "$@" >"$E2E_DIR/out" 2>"$E2E_DIR/err" </dev/null); echo $?; }

status=$(run --help)
[ "$status" = 0 ] || fail "--help: exit status $status"
grep -q "^Usage: quorrel \[-d\] \[-h\]" "$E2E_DIR/out" || fail "--help printed: $(cat "$E2E_DIR/out")"
for text in quorrel.cfg quorrel.key QUORREL_COM1 scripts/run scripts/test; do
  grep -qF "$text" "$E2E_DIR/out" || fail "--help does not mention $text"
done
[ ! -s "$E2E_DIR/err" ] || fail "--help wrote to standard error: $(cat "$E2E_DIR/err")"
# Every environment variable of the manual page is in --help, and the lock folders are
# the manual page's.
vars=$(sed -n '/^\.SH ENVIRONMENT/,/^\.SH /p' "$QUORREL_SRC/man/quorrel.1" | grep -o 'QUORREL_[A-Z0-9_]*' | sort -u)
[ -n "$vars" ] || fail "no environment variables found in the manual page"
for v in $vars; do
  grep -qF "$v" "$E2E_DIR/out" || fail "--help does not mention $v, which the manual page lists"
done
tr -s ' \n' ' ' <"$E2E_DIR/out" | grep -qF "(default /var/lock, else /run/lock)" ||
  fail "--help does not give the lock folders /var/lock and /run/lock"
[ ! -e "$dir/quorrel.cfg" ] || fail "--help wrote a sample quorrel.cfg"

status=$(run --version)
[ "$status" = 0 ] || fail "--version: exit status $status"
[ "$(cat "$E2E_DIR/out")" = "Quorrel 1.00" ] || fail "--version printed: $(cat "$E2E_DIR/out")"

status=$(run -d --bogus)
[ "$status" = 2 ] || fail "--bogus: exit status $status"
[ ! -s "$E2E_DIR/out" ] || fail "--bogus printed on standard output: $(cat "$E2E_DIR/out")"
grep -qF "quorrel: unknown option --bogus" "$E2E_DIR/err" || fail "--bogus said: $(cat "$E2E_DIR/err")"
grep -qF "Try 'quorrel --help'" "$E2E_DIR/err" || fail "no hint to --help: $(cat "$E2E_DIR/err")"
[ ! -e "$dir/quorrel.cfg" ] || fail "--bogus wrote a sample quorrel.cfg"

# -h: the KAM is in host mode already; Quorrel starts in host mode without commands.
start_kamsim --host
dir=$(make_dir host "COM1 $KAMSIM_PTY")
start_in "$dir" "$QUORREL_BIN" -h
wait_for "Press any key to begin....." 15
keys Space
wait_label " HOST CMD:  VHF/A " 10
status=$(exit_quorrel)
[ "$status" = 0 ] || fail "exit status $status after ALT-X"
pass
