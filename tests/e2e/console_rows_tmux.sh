# The sysop's screen on a terminal of 80x24 and of 80x25: acdoor on tcp-listen in a tmux pane.
# While the port waits for its caller, "COM1 waits for a caller ..." stands on row 1 at either
# size, and every resize (80x24 to 80x25 and back, and through a size too small for the screen,
# which shows the notice) draws the screen anew. With Debian's telnet as the caller, a 24-row pane
# shows rows 1-24 of the node's screen (the caller's window and the first status row), a 25-row
# pane all 25 rows, each as the screen dump has them.
set -u
source "$(dirname "$0")/lib/harness.bash"
sample_node
caller_sock="$sock-caller"
tmux_sockets+=("$caller_sock")

pane_row() { screen sysop | sed -n "$1p" | sed 's/ *$//'; }
dump_row() { sed -n "$(($1 + 1)){s/^..|//;s/|\$//;s/ *\$//;p}" "$work/screen.txt" 2>/dev/null; }
waits_on_row_1() { pane_row 1 | grep -q "^COM1 waits for a caller on 127\.0\.0\.1 port [0-9]* \.\.\.$"; }
# shows_rows N: the pane's rows 1 to N are the node's screen rows 1 to N, and it has no more.
shows_rows() {
    [ "$(tmux -L "$sock" display -p -t sysop '#{pane_height}')" = "$1" ] || return 1
    local r
    for ((r = 1; r <= $1; r++)); do [ "$(pane_row "$r")" = "$(dump_row "$r")" ] || return 1; done
}
resize() { tmux -L "$sock" resize-window -t sysop -x "$1" -y "$2"; }

LC_ALL=C.UTF-8 tmux -L "$sock" -f /dev/null new-session -d -s sysop -x 80 -y 24 \
    "cd '$node' && env MOS_CONSOLE=tty MOS_DRIVE_C='$node' MOS_COM1=tcp-listen:127.0.0.1:0 MOS_SCREEN_DUMP='$work/screen.txt' MOS_CLOCK=2026-12-23T10:05:00 timeout -k 3 --foreground 60 '$door' acdoor.cfg 'C:\\' 2>>'$work/log'; echo \"exit code \$?\" >> '$work/log'; sleep 60"
tmux -L "$sock" set-option -g window-size manual > /dev/null 2>&1 || true

step="waiting, 80x24"
wait_for 10 waits_on_row_1 || fail "row 1 does not say that COM1 waits: $(pane_row 1)"
port=$(pane_row 1 | grep -oE 'port [0-9]+' | grep -oE '[0-9]+')
step="waiting, resized"
for size in "80 25" "80 24" "70 20" "80 24" "80 25" "70 20" "80 25" "80 24"; do
    resize $size
    if [ "$size" = "70 20" ]; then
        wait_for 10 on_screen "needs 80 columns and 24 rows" sysop || fail "no notice at 70x20"
    else
        wait_for 10 waits_on_row_1 || fail "at ${size/ /x}, row 1: $(pane_row 1)"
        on_screen "needs 80 columns" sysop && fail "at ${size/ /x}, the notice stayed"
    fi
done

step="a caller, 80x24"
# The caller's terminal has a tmux server of its own: tmux 3.3 ends a server whose window size
# is manual when it makes a session of a given size.
tmux -L "$caller_sock" -f /dev/null new-session -d -s caller -x 80 -y 25 "telnet 127.0.0.1 $port"
caller_menu() { tmux -L "$caller_sock" capture-pane -p -t caller | grep -qF "Enter your choice"; }
wait_for 10 caller_menu || fail "caller: no main menu"
wait_for 10 shows_rows 24 || fail "the pane is not rows 1-24 of the screen"
pane_row 24 | grep -qF "JOHN CALLER" || fail "row 24 is not the status row: $(pane_row 24)"
step="a caller, 80x25"
resize 80 25
wait_for 10 shows_rows 25 || fail "the pane is not the whole screen"
step="a caller, 80x24 again"
resize 80 24
wait_for 10 shows_rows 24 || fail "the pane is not rows 1-24 of the screen"

step=exit
tmux -L "$caller_sock" send-keys -t caller q Enter
wait_for 10 in_log "exit code" || fail "the door did not end"
in_log "exit code 0" || fail "$(cat "$work/log")"
echo "ok: the sysop's screen on 80x24 and 80x25, waiting and with a caller, redrawn at every resize"
