# The node's console socket in every way a door ends. A headless node with a scripted telnet
# caller offers node1.sock in $XDG_RUNTIME_DIR/acdoor; it is gone after the caller quits, after
# carrier loss, after a stall, after SIGTERM and SIGHUP; SIGKILL leaves it and the next start
# replaces it. A node started as a service starts it (no XDG_RUNTIME_DIR) is found by --nodes from
# a shell with an XDG_RUNTIME_DIR of its own. A second node of the same number leaves the first one's socket alone and says so;
# another user is refused by the peer's credentials even where the socket's mode would let it
# in; 200 attach/detach cycles leave the door's descriptors as they were; MOS_CONSOLE_SOCKET
# names the socket, none offers none, a directory that is not there is refused (exit code 2).
set -u
source "$(dirname "$0")/lib/harness.bash"
caller="$ACDOOR_SOURCE/tests/e2e/lib/telnet_caller.py"
peer="$ACDOOR_SOURCE/tests/e2e/lib/console_peer.py"
lib="$ACDOOR_SOURCE/tests/reliability/lib"
door="$ACDOOR_BUILD/acdoor"
node="$work/node"
caller_pid=""
other_pid=""
background+=(caller_pid other_pid)
socket="$XDG_RUNTIME_DIR/acdoor/node1.sock"

# The sample node with an area 555 of 3000 boards: a listing much longer than the socket buffers.
python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import door; door.make_node(sys.argv[2], boards=3000)' \
    "$lib" "$node" || fail "no node"
cp -R "$node" "$work/pristine"
door_env=(MOS_CONSOLE=none "MOS_DRIVE_C=$node" MOS_CLOCK=2026-12-23T10:05:00 MOS_COM1=tcp-listen:127.0.0.1:0)

# fresh: the node as it was before a run.
fresh() { cd "$work" && rm -rf "$node" && cp -R "$work/pristine" "$node" && cd "$node" || fail "no fresh node"; }
# start_door [SETTING=VALUE...]: the door in the background ($demo_pid), its caller at the main
# menu ($caller_pid) with the given steps after it.
start_door() {
    fresh
    env "$@" "${door_env[@]}" timeout -k 3 60 "$door" acdoor.cfg 'C:\' 2> "$work/log" &
    demo_pid=$!
    wait_for 10 port_listening || fail "no listening port"
}
call() { python3 "$caller" "$(listening_port)" "$work/telnet" "$@" & caller_pid=$!; }
at_menu() { grep -qF "Enter your choice" "$work/telnet" 2> /dev/null; }
# ended: the door ends within 20 s; its exit code in $rc.
ended() {
    local tries=200
    while ((tries-- > 0)) && kill -0 "$demo_pid" 2> /dev/null; do sleep 0.1; done
    kill -0 "$demo_pid" 2> /dev/null && fail "the door did not end"
    wait "$demo_pid"
    rc=$?
    demo_pid=""
    if [ -n "$caller_pid" ]; then kill "$caller_pid" 2> /dev/null; wait "$caller_pid" 2> /dev/null; caller_pid=""; fi
}
answers() { python3 "$peer" status "$1" 2> /dev/null | grep -q "^node=1	caller=JOHN CALLER	"; }

step=quit
start_door
call --step "Enter your choice" 'q\r'
wait_for 10 test -S "$socket" || fail "no socket"
ended
[ "$rc" = 0 ] || fail "exit code $rc"
[ ! -e "$socket" ] || fail "socket left"

step="a service's node, from a shell of its own"
# Started with no XDG_RUNTIME_DIR, as a service starts it: the socket is in acdoor-UID under
# TMPDIR, and the guides' command finds it from a shell whose XDG_RUNTIME_DIR is another.
mkdir -m 700 "$work/tmp"
start_door -u XDG_RUNTIME_DIR TMPDIR="$work/tmp"
call
wait_for 10 at_menu || fail "no main menu"
service_socket="$work/tmp/acdoor-$(id -u)/node1.sock"
wait_for 10 test -S "$service_socket" || fail "no socket at $service_socket"
out=$(runuser -u "$(id -un)" -- env TMPDIR="$work/tmp" "$door" --nodes)
grep -qE "^1 +JOHN CALLER " <<< "$out" || fail "--nodes from the other shell: $out"
kill -TERM "$demo_pid"
ended
[ ! -e "$service_socket" ] || fail "socket left"

step="carrier loss"
start_door
call --close-on "Enter your choice"
ended
[ "$rc" = 0 ] || fail "exit code $rc"
[ -f "$work/telnet.closed" ] || fail "the caller never hung up"
[ ! -e "$socket" ] || fail "socket left"

step=stall
# A caller who stops reading after NS: the door ends the call at the stall limit.
fresh
ACDOOR_BUILD="$ACDOOR_BUILD" python3 - "$lib" "$node" "$socket" <<'PY' || fail "stalled caller"
import os, sys
sys.path.insert(0, sys.argv[1])
import door
call = door.Call(sys.argv[2], env={"MOS_STALL_SECONDS": "2"}, rcvbuf=4096)
try:
    call.expect("Enter your choice")
    if not os.path.exists(sys.argv[3]):
        sys.exit("no socket")
    call.send("s\r")
    call.expect("Enter area code")
    call.send("555\r")
    call.expect("Non-stop?")
    call.send("ns\r")
    rc = call.wait(30)
    if rc != 0:
        sys.exit("exit code %d" % rc)
finally:
    call.close()
PY
[ ! -e "$socket" ] || fail "socket left"

for signal in TERM HUP; do
    step="SIG$signal"
    start_door
    call
    wait_for 10 at_menu || fail "no main menu"
    wait_for 10 answers "$socket" || fail "the socket does not answer"
    kill -"$signal" "$demo_pid"
    ended
    [ ! -e "$socket" ] || fail "socket left"
done

step=SIGKILL
start_door
call
wait_for 10 at_menu || fail "no main menu"
wait_for 10 answers "$socket" || fail "the socket does not answer"
# timeout's child is the door
kill -KILL "$(pgrep -P "$demo_pid" | head -1)"
ended
[ -S "$socket" ] || fail "SIGKILL removed the socket?"
start_door
call
wait_for 10 at_menu || fail "no main menu after the SIGKILL"
wait_for 10 answers "$socket" || fail "the next start did not replace the stale socket"
[ ! -s "$work/log" ] || grep -v "^COM1" "$work/log" | grep -q . && fail "a line about the stale socket: $(cat "$work/log")"

step="same node number"
mkdir "$work/other"
other_port=$(free_port)
(cd "$node" && exec env "${door_env[@]}" MOS_COM1="tcp-listen:127.0.0.1:$other_port" timeout -k 3 30 "$door" \
    acdoor.cfg 'C:\' 2> "$work/other/log" < /dev/null) &
other_pid=$!
wait_for 10 bash -c "ss -ltn | grep -q '127.0.0.1:$other_port '" || fail "the second node does not listen"
python3 "$caller" "$other_port" "$work/other/telnet" > /dev/null 2>&1 &
wait_for 10 grep -qF "is another running node's socket" "$work/other/log" || fail "the second node said: $(cat "$work/other/log")"
grep -qF "The node's console is not offered: $socket is another running node's socket (a node of the same number runs)." \
    "$work/other/log" || fail "the second node's line: $(cat "$work/other/log")"
kill -TERM "$other_pid"
wait "$other_pid"
other_pid=""
answers "$socket" || fail "the first node's socket went with the second node"

step="another user"
# Only the peer's credentials keep them out here: the socket's directory and mode let them in.
if id nobody > /dev/null 2>&1 && [ "$(id -u)" = 0 ]; then
    kill -TERM "$demo_pid"
    ended
    mkdir -m 755 "$work/open"
    start_door "MOS_CONSOLE_SOCKET=$work/open/door.sock"
    chmod 711 "$work"
    call
    wait_for 10 at_menu || fail "no main menu"
    wait_for 10 test -S "$work/open/door.sock" || fail "no socket at MOS_CONSOLE_SOCKET"
    [ "$(stat -c %a "$work/open/door.sock")" = 600 ] || fail "socket mode $(stat -c %a "$work/open/door.sock")"
    [ ! -e "$socket" ] || fail "a socket in the default place too"
    chmod 666 "$work/open/door.sock"
    cp "$peer" "$work/open/peer.py"
    out=$(runuser -u nobody -- python3 "$work/open/peer.py" status "$work/open/door.sock" 2>&1)
    [ "$out" = "refused: only the door's own user or root may use its console" ] || fail "nobody got: $out"
    out=$(runuser -u nobody -- python3 "$work/open/peer.py" attach "$work/open/door.sock" 2>&1)
    [ "$out" = "refused: only the door's own user or root may use its console" ] || fail "nobody attaching got: $out"
    answers "$work/open/door.sock" || fail "root is refused"
    chmod 700 "$work"
else
    echo "note: not root, or no user nobody: the other user's refusal is left to the unit test"
fi

step="200 attach/detach cycles"
target=$(ls "$work"/open/door.sock "$socket" 2> /dev/null | head -1)
pid=$(pgrep -P "$demo_pid" | head -1)
python3 "$peer" cycles "$target" 5 || fail "the first cycles"
before=$(ls "/proc/$pid/fd" | wc -l)
python3 "$peer" cycles "$target" 200 || fail "cycles"
wait_for 5 test "$(ls "/proc/$pid/fd" | wc -l)" = "$before" ||
    fail "descriptors: $before before, $(ls "/proc/$pid/fd" | wc -l) after"
kill -TERM "$demo_pid"
ended
[ ! -e "$target" ] || fail "socket left"

step="MOS_CONSOLE_SOCKET=none"
start_door MOS_CONSOLE_SOCKET=none
call --step "Enter your choice" 'q\r'
ended
[ "$rc" = 0 ] || fail "exit code $rc"
[ -z "$(ls -A "$XDG_RUNTIME_DIR/acdoor")" ] || fail "a socket: $(ls -A "$XDG_RUNTIME_DIR/acdoor")"

step="no such directory"
fresh
env "${door_env[@]}" MOS_CONSOLE_SOCKET="$work/nosuch/door.sock" timeout 20 "$door" acdoor.cfg 'C:\' \
    > /dev/null 2> "$work/log" < /dev/null
rc=$?
[ "$rc" = 2 ] || fail "exit code $rc"
grep -qF "MOS_CONSOLE_SOCKET" "$work/log" || fail "the refusal: $(cat "$work/log")"
echo "ok: the console socket is gone after every ending, refused to others, and leaks nothing"
