#!/usr/bin/env bash
# The exit statuses of Quorrel, one row per way the program ends: the status, how the
# ending is brought about, and what the terminal says once the screen is given back.
# Every status of the table is one that quorrel(1) lists under EXIT STATUS.
source "$(dirname "$0")/lib.sh"

start_kamsim_listen 0
free_port=$KAMSIM_PORT
stop_kamsim
dir=$(make_dir run "SOUND off")

# status | how | what the terminal says (empty: nothing asked) | arguments
TABLE=(
  "0|answer|Usage: quorrel [-d] [-h] [-b SPEED] [LINE]|--help"
  "0|answer|Quorrel 1.00|--version"
  "0|alt-x||sim"
  "1|answer|quorrel: cannot open /dev/ttyNOPE: No such file or directory|/dev/ttyNOPE"
  "1|answer|127.0.0.1 port $free_port: Connection refused|tcp:127.0.0.1:$free_port"
  "1|term-dumb|TERM=dumb|sim"
  "2|answer|quorrel: unknown option --bogus|--bogus"
  "2|answer|quorrel: frob is neither a switch nor a line|frob"
  "2|answer|quorrel: one line only: sim and sim were named|sim sim"
  "2|answer|quorrel: -b needs a speed of 1 to 115200 bps|-b fast sim"
  "129|HUP|quorrel: ended by SIGHUP|sim"
  "131|QUIT|quorrel: ended by SIGQUIT|sim"
  "143|TERM|quorrel: ended by SIGTERM|sim"
)

# The whole pane, scrolled-off rows included.
whole_pane() { tmux -S "$E2E_SOCK" capture-pane -p -S - -t main; }

# Past the title screen to the command window.
to_the_command_window() {
  wait_for "Press any key to begin....." 15
  keys Space
  wait_label " NORMAL MODE "
}

for row in "${TABLE[@]}"; do
  IFS='|' read -r want how said args <<<"$row"
  read -ra argv <<<"$args"
  case "$how" in
    term-dumb) start_in "$dir" env TERM=dumb "$QUORREL_BIN" "${argv[@]}" ;;
    *) start_in "$dir" "$QUORREL_BIN" "${argv[@]}" ;;
  esac
  case "$how" in
    answer | term-dumb) status=$(wait_exit 15) ;;
    alt-x) to_the_command_window; status=$(exit_quorrel) ;;
    *)
      to_the_command_window
      kill -s "$how" "$(program_pid)"
      status=$(wait_exit 15)
      [ "$(tmux -S "$E2E_SOCK" display-message -p -t main '#{alternate_on}')" = 0 ] ||
        fail "$how: the screen was not given back"
      ;;
  esac
  [ "$status" = "$want" ] || fail "$how $args: exit status $status, $want expected"
  if [ -n "$said" ]; then
    whole_pane | grep -qF -- "$said" || fail "$how $args: the terminal does not say: $said"
  fi
  tmux -S "$E2E_SOCK" kill-server
done

# The manual page lists every status of the table.
page=$(sed -n '/^\.SH EXIT STATUS/,/^\.SH /p' "$QUORREL_SRC/man/quorrel.1")
for row in "${TABLE[@]}"; do
  want=${row%%|*}
  if [ "$want" -ge 128 ]; then
    { grep -qF "128+" <<<"$page" && grep -qw "$want" <<<"$page"; } || fail "quorrel(1) does not list status $want"
  else
    grep -qx "\.B $want" <<<"$page" || fail "quorrel(1) does not list status $want"
  fi
done
pass
