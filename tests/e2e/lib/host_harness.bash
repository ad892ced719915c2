# What the BBS-host scripts share (after harness.bash): the sample node as the door directory, a
# node directory for the drop file, lib/bbs_host.py as the host, Debian's telnet as the caller.
#     host_node                    sets up $node (the door) and $node_dir (the host's node), and
#                                  adds "$NAME$ has $TIME$ minutes left" to the help file
#     host_call MODE DROP TEXT     starts the host in MODE with drop file $node_dir/DROP written
#                                  from TEXT ({handle} for the socket, in door_env too), then the
#                                  caller; waits for the main menu (host_call_file: bytes of a file)
#     caller_quits / caller_hangs_up   end the call; both wait for the door's exit code 0, and
#                                  after a hang-up for an end within 2 s
#     files_left_alone DROP        the drop file is byte for byte what the host wrote, and the
#                                  node directory holds nothing else
#     host_sys synchronet|wwiv FILE   FILE is the PCBOARD.SYS that host writes for Mary Caller:
#                                  Synchronet's 128 bytes with 55 minutes left (she logged on at
#                                  09:55 with 10 minutes used earlier today; its adjustment counts
#                                  both), WWIV's 144-byte record with seconds (2700) in the time
#                                  fields and her lifetime minutes at the log-on minute
# Extra environment for the door goes in door_env (an array of NAME=VALUE). host_command (an
# array) is what the host starts in place of the door itself, a wrapper script for instance:
# @DROP@ stands for the drop file's path, {handle} and {port} as bbs_host.py fills them; the
# wrapper then chooses the caller log (ACDOOR_CALLER_LOG is not set for it).
door_env=()
host_command=()

host_node() {
    sample_node
    node_dir="$work/n1"
    mkdir -p "$node_dir"
    printf '\r\n$NAME$ has $TIME$ minutes left\r\n' >> "$node/tr09hel.p"
    caller_log="$work/caller.log"
}

shows() { screen caller | grep -qF -- "$1"; }
# answer TEXT EXPECTED: the caller types TEXT and Enter, then sees EXPECTED.
answer() {
    tmux -L "$sock" send-keys -t caller "$1" Enter
    wait_for 15 shows "$2" || fail "caller, after '$1': no '$2'"
}

host_call() {
    printf '%s' "$3" > "$work/drop.source"
    host_call_file "$1" "$2" "$work/drop.source"
}
# host_call_file MODE DROP FILE: the same with the drop file's bytes in FILE.
host_call_file() {
    local mode=$1 drop=$2
    rm -f "$work/port" "$caller_log"
    tmux -L "$sock" kill-session -t caller 2>/dev/null || true
    cp "$3" "$work/drop.txt"
    rm -f "$work/drop.txt.written"
    cd "$node" || fail "no node"
    local -a command=("$door" acdoor.cfg "$node_dir/$drop") log_env=(ACDOOR_CALLER_LOG="$caller_log")
    if [ ${#host_command[@]} -gt 0 ]; then
        command=("${host_command[@]//@DROP@/$node_dir/$drop}")
        log_env=(-u ACDOOR_CALLER_LOG)
    fi
    timeout -k 3 90 python3 "$ACDOOR_SOURCE/tests/e2e/lib/bbs_host.py" "$mode" "$work/port" "$work/log" \
        "$node_dir/$drop" "$work/drop.txt" -- \
        env "${log_env[@]}" MOS_DRIVE_C=/ MOS_CLOCK=2026-12-23T10:00:00 "${door_env[@]}" "${command[@]}" &
    demo_pid=$!
    wait_for 10 test -s "$work/port" || fail "the host does not listen"
    tmux -L "$sock" -f /dev/null new-session -d -s caller -x 80 -y 25 "telnet 127.0.0.1 $(cat "$work/port")"
    wait_for 15 shows "Enter your choice" || fail "caller: no main menu"
}

door_ended() { grep -q "door exit code" "$work/log"; }
wait_door_end() {
    wait_for 20 door_ended || fail "the door did not end"
    grep -q "door exit code 0" "$work/log" || fail "exit code is not 0: $(grep 'door exit' "$work/log")"
    wait "$demo_pid" 2>/dev/null
    demo_pid=""
    sed -i '/door exit code/d' "$work/log"
}
caller_quits() {
    tmux -L "$sock" send-keys -t caller q Enter
    wait_door_end
}
caller_hangs_up() {
    tmux -L "$sock" kill-session -t caller
    wait_door_end
    # A line the host has taken away ends the call at once: no wait for a carrier to come back
    # (the host says how long it took, except where it let go of the caller's socket).
    local took
    took=$(sed -n 's/^door ended \([0-9]*\) ms after the hang-up$/\1/p' "$work/log" | tail -1)
    sed -i '/^door ended /d' "$work/log"
    [ -z "$took" ] || [ "$took" -lt 2000 ] || fail "the door ended $took ms after the hang-up"
}

files_left_alone() {
    local drop=$1
    cmp -s "$node_dir/$drop" "$work/drop.txt.written" || fail "the drop file changed"
    [ "$(ls -A "$node_dir")" = "$drop" ] || fail "the node directory holds more: $(ls -A "$node_dir")"
    cmp -s "$node/PCBOARD.SYS" "$ACDOOR_SOURCE/sample/PCBOARD.SYS" || fail "the door directory's PCBOARD.SYS changed"
    cmp -s "$node/USERS" "$ACDOOR_SOURCE/sample/USERS" || fail "the door directory's USERS changed"
    [ ! -e "$node/\$door.err" ] || fail "a fatal exit: $(cat "$node/\$door.err")"
}

# remote_call_checks NAME MINUTES: the listing's time line and the help file's macro line show
# what the drop file says, and the help's box arrives in the caller's character set.
remote_call_checks() {
    answer s "Enter area code to search for"
    answer 212 "More: (Enter), (Y)es, (N)o, (NS)Non-stop?"
    screen caller | grep -qF "(0 used, $2 left) More:" || fail "caller: not 0 used and $2 left before More"
    answer n "Enter your choice"
    answer h "$1 has $2 minutes left"
    # A host that took the caller's terminal for UTF-8 turned the help's CP437 box into UTF-8.
    if grep "^caller terminal " "$work/log" | tail -1 | grep -q ", utf8$"; then
        shows "╔═══" || fail "caller: the help's box is not in UTF-8"
    fi
    answer "" "Enter your choice"
}

# log_has TEXT: the door's caller log holds TEXT.
log_has() { [ -f "$caller_log" ] && grep -qF -- "$1" "$caller_log"; }

host_sys() {
    python3 - "$1" "$2" <<'PY'
import struct, sys
host, path = sys.argv[1], sys.argv[2]
def put(image, offset, data): image[offset:offset + len(data)] = data
if host == "synchronet":
    image = bytearray(b" " * 128)
    put(image, 0, b"-1 0 0 0 -1YU9600 9600 ")
    put(image, 23, struct.pack("<h", 7)); put(image, 25, b"MARY")
    put(image, 52, struct.pack("<hh", 595, -15)); put(image, 56, b"09:55")
    put(image, 61, struct.pack("<h", 60)); put(image, 76, struct.pack("<hh", 0, 0))
    put(image, 84, b"MARY CALLER"); put(image, 109, struct.pack("<h", 55))
else:
    image = bytearray(144)
    put(image, 0, b"-1 0 0 0  0YU9600 9600 ")
    put(image, 23, struct.pack("<h", 3)); put(image, 25, b"MARY"); put(image, 40, b"XXX")
    put(image, 52, struct.pack("<hh", 4321, 0)); put(image, 56, b"10:00")
    put(image, 61, struct.pack("<h", 2700)); put(image, 84, b"MARY CALLER")
    put(image, 109, struct.pack("<h", 2700))
open(path, "wb").write(image)
PY
}
