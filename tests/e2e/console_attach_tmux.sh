# The sysop at a headless node. The sample node runs with no console of its own (MOS_CONSOLE=none)
# and COM1 on tcp-listen, Debian's telnet the caller; the sysop attaches from another tmux session
# with acdoor --attach: the caller's name on the status row, Up adds five minutes (acdoor --nodes
# and the caller's "left" say so), chat both ways, F5 refused on the attached screen, Ctrl-]
# detaches, a second attach is refused, attaching again works, a stopped client (SIGTERM) gives its
# terminal back, and a killed attached client leaves
# the call going: the caller searches and quits, the door ends with exit code 0 and its socket
# gone. The socket directory is 0700, the socket 0600.
set -u
source "$(dirname "$0")/lib/harness.bash"
sample_node
socket="$XDG_RUNTIME_DIR/acdoor/node1.sock"

shows() { screen "$1" | grep -qF -- "$2"; }
nodes_say() { "$door" --nodes | grep -qE -- "$1"; }
attach_pane() { tmux -L "$sock" new-session -d -s sysop -x 80 -y 25 \
    "env XDG_RUNTIME_DIR='$XDG_RUNTIME_DIR' '$door' --attach $1; echo \"attach exit \$?\"; sleep 60"; }

step=start
port=$(free_port)
tmux -L "$sock" -f /dev/null new-session -d -s door -x 80 -y 25 \
    "cd '$node' && env MOS_CONSOLE=none XDG_RUNTIME_DIR='$XDG_RUNTIME_DIR' MOS_DRIVE_C='$node' MOS_COM1=tcp-listen:127.0.0.1:$port MOS_CLOCK=2026-12-23T10:05:00 timeout -k 3 --foreground 90 '$door' acdoor.cfg 'C:\\' 2>>'$work/log'; echo \"exit code \$?\" >> '$work/log'; sleep 60"
wait_for 10 bash -c "ss -ltn | grep -q '127.0.0.1:$port '" || fail "no listening port"
tmux -L "$sock" new-session -d -s caller -x 80 -y 25 "telnet 127.0.0.1 $port"
wait_for 10 shows caller "Enter your choice" || fail "caller: no main menu"

step=modes
[ -S "$socket" ] || fail "no socket at $socket"
[ "$(stat -c %a "$XDG_RUNTIME_DIR/acdoor")" = 700 ] || fail "directory mode $(stat -c %a "$XDG_RUNTIME_DIR/acdoor")"
[ "$(stat -c %a "$socket")" = 600 ] || fail "socket mode $(stat -c %a "$socket")"

step=attach
attach_pane ""
wait_for 10 shows sysop "Enter your choice" || fail "sysop: no main menu"
screen sysop | sed -n 24p | grep -qF "JOHN CALLER - ELSEWHERE, ST" || fail "sysop: no caller on the status row"
wait_for 5 nodes_say "^1 +JOHN CALLER +55 +main menu .*attached$" || fail "--nodes: $("$door" --nodes)"

step="time up"
tmux -L "$sock" send-keys -t sysop Up
wait_for 10 nodes_say "^1 +JOHN CALLER +60 " || fail "--nodes after Up: $("$door" --nodes)"
tmux -L "$sock" send-keys -t caller s Enter
wait_for 10 shows caller "Enter area code to search for" || fail "caller: no area code question"
tmux -L "$sock" send-keys -t caller 212 Enter
wait_for 10 shows caller "(5 used, 60 left) More:" || fail "caller: not 60 left"
wait_for 5 shows sysop "(5 used, 60 left) More:" || fail "sysop: not 60 left"
wait_for 5 nodes_say "search of area code 212" || fail "--nodes: $("$door" --nodes)"

step=chat
tmux -L "$sock" send-keys -t sysop F10
wait_for 10 shows caller "Sysop CHAT active" || fail "caller: no chat"
tmux -L "$sock" send-keys -t sysop "hello caller"
wait_for 10 shows caller "hello caller" || fail "caller: the sysop's text did not come"
tmux -L "$sock" send-keys -t caller "hi sysop"
wait_for 10 shows sysop "hi sysop" || fail "sysop: the caller's text did not come"
tmux -L "$sock" send-keys -t sysop Escape
wait_for 10 in_log "Sysop CHAT ended" || fail "chat did not end"
# The chat took the place of the More question's answer: the listing goes on to its end.
wait_for 10 shows caller "Press (Enter) to continue:" || fail "caller: the listing did not go on"

step=shell
tmux -L "$sock" send-keys -t sysop F5
wait_for 10 shows sysop "The shell (F5) is not available on an attached console" || fail "sysop: no F5 notice"
in_log "Sysop exited to DOS" && fail "a shell was started"

step="second attach"
out=$("$door" --attach 1 2>&1)
code=$?
[ "$code" = 1 ] || fail "second attach: exit $code"
grep -qF "a sysop is attached already; a second attach is refused" <<< "$out" || fail "second attach said: $out"

step=detach
tmux -L "$sock" send-keys -t sysop C-]
wait_for 10 shows sysop "attach exit 0" || fail "sysop: Ctrl-] did not detach"
shows sysop "Detached; the call goes on." || fail "sysop: no detach line"
wait_for 5 nodes_say "^1 .* -$" || fail "--nodes after detach: $("$door" --nodes)"

step="attach again"
tmux -L "$sock" kill-session -t sysop
attach_pane "$socket"
wait_for 10 shows sysop "Press (Enter) to continue:" || fail "sysop: the screen did not come again"

step="attached client stopped"
# SIGTERM: the client gives the terminal back (off the alternate screen) and ends with 0.
client=$(pgrep -P "$(tmux -L "$sock" list-panes -t sysop -F '#{pane_pid}')" acdoor)
[ -n "$client" ] || fail "no attached client"
kill -TERM "$client"
wait_for 10 shows sysop "attach exit 0" || fail "sysop: SIGTERM did not end the client"
[ "$(tmux -L "$sock" display -p -t sysop '#{alternate_on}')" = 0 ] || fail "the alternate screen is still on"
wait_for 10 nodes_say "^1 .* -$" || fail "--nodes after SIGTERM: $("$door" --nodes)"
tmux -L "$sock" kill-session -t sysop
attach_pane 1
wait_for 10 shows sysop "Press (Enter) to continue:" || fail "sysop: the screen did not come a third time"

step="attached client killed"
client=$(pgrep -P "$(tmux -L "$sock" list-panes -t sysop -F '#{pane_pid}')" acdoor)
[ -n "$client" ] || fail "no attached client"
kill -KILL "$client"
wait_for 10 nodes_say "^1 .* -$" || fail "--nodes after the kill: $("$door" --nodes)"
tmux -L "$sock" send-keys -t caller Enter
wait_for 10 shows caller "Enter your choice" || fail "caller: no main menu after the kill"

step=end
tmux -L "$sock" send-keys -t caller q Enter
wait_for 20 in_log "exit code" || fail "the door did not end"
in_log "exit code 0" || fail "exit code is not 0"
[ ! -e "$socket" ] || fail "the socket is left"
out=$("$door" --attach 2>&1)
code=$?
[ "$code" = 1 ] && [ "$out" = "acdoor: no node is running" ] || fail "attach with no node: $code $out"
[ "$("$door" --nodes)" = "No node is running." ] || fail "--nodes with no node: $("$door" --nodes)"
[ "$("$door" --nodes --json)" = "[]" ] || fail "--nodes --json with no node"
echo "ok: attach, time, chat, detach, attach again, the client killed; the call went on and ended"
