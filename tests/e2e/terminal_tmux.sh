# A caller who follows the README: Debian's telnet in a tmux pane whose TERM is xterm-256color.
# The door asks the terminal type and serves it UTF-8: every page starts at row 1, column 1
# (tmux, like xterm, does not home the cursor on a clear), the help file's CP437 box is drawn as
# box characters, the line editor's arrows leave the typed text alone, and after Q the terminal's
# attributes are reset.
set -u
source "$(dirname "$0")/lib/harness.bash"
sample_node

row() { screen | sed -n "$1p" | sed 's/ *$//'; }
row_is() { [ "$(row "$1")" = "$2" ]; }
row_has() { row "$1" | grep -qF -- "$2"; }
banner_on_top() { wait_for 10 row_has 1 "Area Code Door for PCBoard" || fail "row 1: $(row 1)"; }

port=$(free_port)
MOS_CONSOLE=none MOS_DRIVE_C="$node" MOS_COM1=tcp-listen:127.0.0.1:$port MOS_CLOCK=2026-12-23T10:05:00 \
    timeout 60 "$door" acdoor.cfg 'C:\' > /dev/null 2> "$work/log" &
demo_pid=$!
wait_for 10 bash -c "ss -ltn | grep -q '127.0.0.1:$port '" || fail "no listening port"
LC_ALL=C.UTF-8 tmux -L "$sock" -f /dev/null new-session -d -s caller -x 80 -y 25 \
    "env TERM=xterm-256color telnet 127.0.0.1 $port; sleep 30"

step=banner
wait_for 10 on_screen "Enter your choice" || fail "no main menu"
banner_on_top

step=search
tmux -L "$sock" send-keys -t caller s Enter
wait_for 10 row_has 10 "Enter area code to search for" || fail "the question is not on row 10"
tmux -L "$sock" send-keys -t caller 21 C-a 2
wait_for 10 row_is 10 "         Enter area code to search for 212" || fail "row 10 after a rejected key: $(row 10)"
tmux -L "$sock" send-keys -t caller Enter
wait_for 10 row_has 1 "Bulletin boards of the area code you asked for" || fail "row 1: $(row 1)"
wait_for 10 on_screen "More:" || fail "no More"
tmux -L "$sock" send-keys -t caller n Enter
banner_on_top

step=help
tmux -L "$sock" send-keys -t caller h Enter
wait_for 10 row_is 1 "╔═══════════════════════════════╗" || fail "row 1: $(row 1)"
row_is 2 "║ How to use the area code door ║" || fail "row 2: $(row 2)"
row_is 3 "╚═══════════════════════════════╝" || fail "row 3: $(row 3)"
tmux -L "$sock" send-keys -t caller Enter
banner_on_top

step=exit
tmux -L "$sock" send-keys -t caller q Enter
wait_for 10 on_screen "Connection closed" || fail "the door did not close the connection"
wait "$demo_pid" || fail "exit code $?"
demo_pid=""
# capture-pane -e writes the change of attributes before a cell: telnet's own last line must come
# after a reset to the defaults, with no colour or bold set again before it.
closing=$(coloured_screen | grep -F "Connection closed")
[[ "$closing" == $'\e[0m'* ]] || fail "attributes left after the call: $(printf '%q' "$closing")"
grep -oE $'\e\\[[0-9;]*m' <<<"$closing" | grep -qvE $'^\e\\[(0|39|49)m$' &&
    fail "attributes set after the reset: $(printf '%q' "$closing")"
echo "ok: telnet in an xterm-256color tmux pane: pages at the top, boxes drawn, attributes reset"
