# A fatal exit at start-up, before the door opens its port, with Debian's telnet in tmux as the
# caller on the sample node's COM1 (tcp-listen on 127.0.0.1): once with a settings file that is
# not there, once with the USERS file gone. The caller, still connected, reads the error and
# "Fatal Error!  Returning to system..."; the caller log holds the error alone (no carrier loss
# made up for want of an open port); exit code 99; PCBOARD.SYS and USERS are not written back.
set -u
source "$(dirname "$0")/lib/harness.bash"
sample_node

for case in settings users; do
    step=$case
    rm -f CALLER '$door.err'
    cp "$ACDOOR_SOURCE/sample/USERS" USERS
    touch -d '2020-01-01 00:00' PCBOARD.SYS USERS
    config=acdoor.cfg
    if [ "$case" = settings ]; then
        config=missing.cfg
        message="Error: Can't open: missing.cfg"
    else
        rm USERS
        message="Error: Can't open: C:\\USERS"
    fi
    : > "$work/log"
    # Headless: no 15-second pause (the virtual clock would make one short all the same).
    MOS_CONSOLE=none MOS_DRIVE_C="$node" MOS_COM1=tcp-listen:127.0.0.1:0 \
        MOS_CLOCK='2026-12-23T10:05:00*30' timeout 60 "$door" "$config" 'C:\' 2> "$work/log" > /dev/null &
    demo_pid=$!
    wait_for 10 port_listening || fail "no listening port"
    port=$(listening_port)
    tmux -L "$sock" new-session -d -s caller -x 80 -y 25 "telnet 127.0.0.1 $port; sleep 30"
    wait "$demo_pid"
    code=$?
    demo_pid=""
    [ "$code" = 99 ] || fail "exit code $code, not 99"

    wait_for 5 on_screen "$(sed 's/[\\.]/./g' <<<"$message")" || fail "the caller did not read the error"
    wait_for 5 on_screen "Fatal Error!  Returning to system..." || fail "the caller did not read the return line"
    # One caller-log entry: six spaces, the error, padded to 62, CR LF.
    [ "$(stat -c %s CALLER)" = 64 ] || fail "caller log: $(cat -A CALLER)"
    grep -qF "      $message" CALLER || fail "caller log entry: $(cat -A CALLER)"
    grep -qF " $message" '$door.err' || fail "\$door.err: $(cat '$door.err')"
    [ "$(stat -c %Y PCBOARD.SYS)" -lt "$(date -d '2020-01-02' +%s)" ] || fail "PCBOARD.SYS written back"
    if [ -e USERS ]; then
        [ "$(stat -c %Y USERS)" -lt "$(date -d '2020-01-02' +%s)" ] || fail "USERS written back"
    fi

    tmux -L "$sock" kill-server 2>/dev/null
    echo "ok: $case"
done
