# make demo's script on the most common terminal size, an 80x24 tmux pane: the door runs there,
# showing rows 1-24 of the node's screen (the caller's window and the first status row); a
# resize to 80x25 and back redraws the whole screen in its place; below 80x24 the notice says how
# to end the run, and doing so ends the door in order.
set -u
source "$(dirname "$0")/lib/harness.bash"

row() { screen demo | sed -n "$1p" | sed 's/ *$//'; }
row_has() { row "$1" | grep -qF -- "$2"; }
status_rows_at() {  # ROW: the two status rows start on pane row ROW
    row_has "$1" "(Local) SYSOP - SAMPLETOWN, ST" && row_has "$(($1 + 1))" "(Home)=Help"
}
first_status_row_last() {  # on 24 rows: the first status row on row 24, the second not shown
    row_has 24 "(Local) SYSOP - SAMPLETOWN, ST" && ! on_screen "(Home)=Help" demo
}

LC_ALL=C.UTF-8 tmux -L "$sock" -f /dev/null new-session -d -s demo -x 80 -y 24 \
    "env ACDOOR_BUILD='$ACDOOR_BUILD' ACDOOR_DEMO_DIR='$work/demo' bash '$ACDOOR_SOURCE/scripts/demo.sh' 2>> '$work/log'; echo \"demo exit \$?\" >> '$work/log'; sleep 60"
tmux -L "$sock" set-option -g window-size manual > /dev/null 2>&1 || true

step=80x24
wait_for 20 on_screen "Enter your choice" demo || fail "no main menu on 80x24"
row_has 2 "TR09-14" || fail "row 2 is not the page's row 2: $(row 2)"
wait_for 10 first_status_row_last || fail "row 24 is not the first status row: $(row 24)"
tmux -L "$sock" send-keys -t demo s Enter
wait_for 10 on_screen "Enter area code to search for" demo || fail "no search question"
tmux -L "$sock" send-keys -t demo 212 Enter
wait_for 10 on_screen "More:" demo || fail "no More"
wait_for 10 first_status_row_last || fail "the status row moved during the listing"

step=resize
tmux -L "$sock" resize-window -t demo -x 80 -y 25
wait_for 10 row_has 1 "Bulletin boards of the area code you asked for" || fail "80x25: row 1: $(row 1)"
wait_for 10 status_rows_at 24 || fail "80x25: the status rows are not on rows 24-25"
tmux -L "$sock" resize-window -t demo -x 80 -y 24
wait_for 10 first_status_row_last || fail "80x24 again: row 24 is not the first status row: $(row 24)"
row_has 1 "Bulletin boards of the area code you asked for" || fail "80x24 again: row 1: $(row 1)"

step=small
tmux -L "$sock" resize-window -t demo -x 70 -y 20
wait_for 10 on_screen "needs 80 columns and 24 rows" demo || fail "no notice on 70x20"
on_screen "this terminal has 70 x 20" demo || fail "the notice does not give the size"
pid=$(screen demo | grep -oE 'run kill [0-9]+ in another terminal' | grep -oE '[0-9]+')
[ -n "$pid" ] || fail "the notice does not say how to end the run"
kill "$pid"
wait_for 10 in_log "demo exit" || fail "the run did not end"
in_log "demo exit 0" || fail "the demo ended with $(cat "$work/log")"
echo "ok: the demo on 80x24, resized, and ended as the notice says"
