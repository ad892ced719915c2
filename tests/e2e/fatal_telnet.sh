# The fatal exit end to end: fatal_demo with COM1 on tcp-listen on 127.0.0.1 and Debian's telnet
# client in tmux as the caller. After the caller's key the program ends through fatal_error (and,
# in the second run, through a run-time error on the exit chain): the caller reads the message,
# "$door.err" and the caller log hold their lines, the exit code is 99, and the run, headless,
# ends without the 15-second pause that is for a sysop at the node's keyboard.
set -u
demo="$ACDOOR_BUILD/tests/fatal_demo"
source "$(dirname "$0")/lib/harness.bash"
demo_pid=""

now_ms() { date +%s%3N; }

cd "$work"
for mode in fatal runtime; do
    step=$mode
    : > "$work/log"
    rm -f "$work/\$door.err" "$work/CALLER"
    MOS_CONSOLE=none MOS_COM1=tcp-listen:127.0.0.1:0 MOS_CLOCK='2026-12-23T10:00:00' \
        timeout 60 "$demo" "$mode" 2> "$work/log" > /dev/null &
    demo_pid=$!
    wait_for 10 port_listening || fail "no listening port"
    port=$(listening_port)
    tmux -L "$sock" new-session -d -s caller -x 80 -y 25 "telnet 127.0.0.1 $port; sleep 30"
    wait_for 10 on_screen "fatal demo ready" || fail "greeting did not arrive"

    start=$(now_ms)
    tmux -L "$sock" send-keys -t caller x
    wait "$demo_pid"
    code=$?
    took=$(($(now_ms) - start))
    demo_pid=""
    [ "$code" = 99 ] || fail "exit code $code, not 99"
    # No pause: the 15 seconds of one would leave no doubt.
    [ "$took" -lt 5000 ] || fail "the exit took $took ms"

    if [ "$mode" = fatal ]; then message="Error: Demo stopped on purpose"; else message="Runtime error: 200 PC="; fi
    wait_for 5 on_screen "$message" || fail "the caller did not read the message"
    wait_for 5 on_screen "Fatal Error!  Returning to system..." || fail "the caller did not read the return line"

    record=$(cat "$work/\$door.err")
    # The virtual clock runs from 10:00: a slow start may reach 10:01 or later.
    sed -n 1p "$work/\$door.err" | grep -qE $'^12-23-26 10:[0-5][0-9] FatalDemo 3\\.0 of 06-02-89\r$' ||
        fail "heading of \$door.err: $record"
    second=$(sed -n 2p "$work/\$door.err")
    case "$second" in
        " $message"*) ;;
        *) fail "message line of \$door.err: $second" ;;
    esac
    [ "$(wc -l < "$work/\$door.err")" = 2 ] || fail "\$door.err has more than two lines: $record"
    # One caller-log entry: six spaces, the message, padded to 62, CR LF.
    [ "$(stat -c %s "$work/CALLER")" = 64 ] || fail "caller log: $(cat -A "$work/CALLER")"
    grep -q "^      $message" "$work/CALLER" || fail "caller log entry: $(cat -A "$work/CALLER")"

    tmux -L "$sock" kill-server 2>/dev/null
    echo "ok: $mode (exit $took ms after the key)"
done
