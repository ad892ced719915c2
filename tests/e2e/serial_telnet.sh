# The kit's serial driver on COM1 = tcp-listen on 127.0.0.1, reached by Debian's telnet client in
# tmux: text arrives, keys arrive one at a time and are not echoed by the client, Ctrl-S holds a
# listing until any key, Ctrl-K cancels it (driver path), and quitting the client reads as carrier loss.
# Run for both paths (BIOS services and the interrupt driver).
set -u
demo="$ACDOOR_BUILD/tests/serial_demo"
source "$(dirname "$0")/lib/harness.bash"
demo_pid=""

for path in bios driver; do
    step=$path
    : > "$work/log"
    MOS_CONSOLE=none MOS_COM1=tcp-listen:127.0.0.1:0 timeout 90 "$demo" "$path" demo 2> "$work/log" > /dev/null &
    demo_pid=$!
    wait_for 10 port_listening || fail "no listening port"
    port=$(listening_port)
    tmux -L "$sock" new-session -d -s caller -x 80 -y 25 "telnet 127.0.0.1 $port"
    wait_for 10 on_screen "serial demo ready" || fail "banner did not arrive"

    # Keys one at a time, before any Enter, echoed once (by the door, not by the client).
    tmux -L "$sock" send-keys -t caller x
    wait_for 5 in_log "key 120" || fail "first key not delivered alone"
    tmux -L "$sock" send-keys -t caller y z
    wait_for 5 in_log "key 122" || fail "keys not delivered"
    wait_for 5 on_screen "^xyz" || fail "echo missing"
    on_screen "xxyy" && fail "the client echoed locally"

    # A paced listing: Ctrl-S holds it, any key resumes, Ctrl-K cancels it. The BIOS path has no
    # transmit ring: there both are plain keys, so this part runs on the driver path.
    if [ "$path" = driver ]; then
    tmux -L "$sock" send-keys -t caller L
    wait_for 10 on_screen "line 5" || fail "listing did not start"
    tmux -L "$sock" send-keys -t caller C-s
    wait_for 10 output_held || fail "Ctrl-S did not stop the output"
    held=$(last_line_number)
    sleep 1
    [ "$(last_line_number)" = "$held" ] || fail "Ctrl-S did not hold the output ($held, then $(last_line_number))"
    tmux -L "$sock" send-keys -t caller q
    wait_for 5 listing_past "$held" || fail "output did not resume"
    tmux -L "$sock" send-keys -t caller C-k
    wait_for 5 in_log "cancelled at line" || fail "Ctrl-K did not cancel"
    wait_for 5 on_screen "listing cancelled" || fail "cancel notice missing"
    fi

    # Quitting the client is carrier loss; the program ends in order.
    tmux -L "$sock" send-keys -t caller C-]
    wait_for 5 on_screen "telnet>" || fail "telnet's command prompt did not come"
    tmux -L "$sock" send-keys -t caller quit Enter
    wait_for 10 in_log "carrier lost" || fail "quitting the client was not carrier loss"
    wait_for 10 in_log "closed" || fail "the program did not close the port"
    wait "$demo_pid" || fail "exit code $?"
    demo_pid=""
    tmux -L "$sock" kill-server 2>/dev/null
    echo "ok: $path path"
done
