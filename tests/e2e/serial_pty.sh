# The kit's serial driver on COM1 = a real terminal device (/dev/pts/N, one end of a socat pty
# pair), with picocom on the other end as the caller: text and keys pass, the door echoes, Ctrl-S
# and any key, Ctrl-K; when the "modem" (socat) goes away the door reads carrier loss.
# A pty has no modem lines, so carrier is "the other side is still there".
set -u
demo="$ACDOOR_BUILD/tests/serial_demo"
source "$(dirname "$0")/lib/harness.bash"
demo_pid="" socat_pid=""
background+=(socat_pid)

for path in bios driver; do
    step=$path
    : > "$work/log"
    rm -f "$work/door" "$work/caller"
    socat pty,raw,echo=0,link="$work/door" pty,raw,echo=0,link="$work/caller" 2>/dev/null &
    socat_pid=$!
    wait_for 10 test -e "$work/caller" -a -e "$work/door" || fail "socat made no pty pair"
    tmux -L "$sock" new-session -d -s caller -x 80 -y 25 "picocom -b 38400 $work/caller"
    # picocom empties the line when it opens it: start the door once it says it is ready
    wait_for 10 on_screen "Terminal ready" || fail "picocom did not open the line"
    MOS_CONSOLE=none MOS_COM1="$(readlink -f "$work/door")" timeout 90 "$demo" "$path" demo 2> "$work/log" > /dev/null &
    demo_pid=$!
    wait_for 10 on_screen "serial demo ready" || fail "banner did not arrive"

    tmux -L "$sock" send-keys -t caller x
    wait_for 5 in_log "key 120" || fail "first key not delivered alone"
    tmux -L "$sock" send-keys -t caller y z
    wait_for 5 on_screen "^xyz" || fail "echo missing"

    if [ "$path" = driver ]; then
        tmux -L "$sock" send-keys -t caller L
        wait_for 10 on_screen "line 5" || fail "listing did not start"
        tmux -L "$sock" send-keys -t caller C-s
        wait_for 10 output_held || fail "Ctrl-S did not stop the output"
        held=$(last_line_number)
        sleep 1
        [ "$(last_line_number)" = "$held" ] || fail "Ctrl-S did not hold the output"
        tmux -L "$sock" send-keys -t caller q
        wait_for 5 listing_past "$held" || fail "output did not resume"
        tmux -L "$sock" send-keys -t caller C-k
        wait_for 5 in_log "cancelled at line" || fail "Ctrl-K did not cancel"
    fi

    tmux -L "$sock" send-keys -t caller C-a C-x
    kill "$socat_pid"
    wait "$socat_pid" 2>/dev/null
    socat_pid=""
    wait_for 10 in_log "carrier lost" || fail "the line going away was not carrier loss"
    wait_for 10 in_log "closed" || fail "the program did not close the port"
    wait "$demo_pid" || fail "exit code $?"
    demo_pid=""
    tmux -L "$sock" kill-server 2>/dev/null
    echo "ok: $path path"
done
