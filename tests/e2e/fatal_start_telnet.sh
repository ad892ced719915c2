# A fatal exit at start-up, before the door opens its port, with Debian's telnet in tmux as the
# caller on the sample node's COM1 (tcp-listen on 127.0.0.1), for every cause that ends a start
# that early: a settings file that is not there, the USERS file gone, PCBOARD.SYS gone or a
# directory, PCBOARD.DAT empty or cut after 28 lines (no port named: COM1, as before the file is
# read). The caller, still connected, reads the error and "Fatal Error!  Returning to system...";
# the caller log, where PCBOARD.DAT names one, holds the error alone (no carrier loss made up for
# want of an open port, nor anywhere else); exit code 99; PCBOARD.SYS and USERS are not written back.
set -u
source "$(dirname "$0")/lib/harness.bash"
sample_node
cp PCBOARD.DAT "$work/PCBOARD.DAT"

# case  message (after "Error: ")
while read -r case message; do
    step=$case
    rm -rf CALLER '$door.err' PCBOARD.SYS
    cp "$ACDOOR_SOURCE/sample/USERS" USERS
    cp "$ACDOOR_SOURCE/sample/PCBOARD.SYS" PCBOARD.SYS
    cp "$work/PCBOARD.DAT" PCBOARD.DAT
    touch -d '2020-01-01 00:00' PCBOARD.SYS USERS
    config=acdoor.cfg
    logged=yes
    case $case in
        settings) config=missing.cfg ;;
        users) rm USERS ;;
        sys-missing) rm PCBOARD.SYS ;;
        sys-directory) rm PCBOARD.SYS; mkdir PCBOARD.SYS ;;
        dat-empty) : > PCBOARD.DAT; logged=no ;;
        dat-28-lines) head -n 28 "$work/PCBOARD.DAT" > PCBOARD.DAT; logged=no ;;
    esac
    message="Error: $message"
    : > "$work/log"
    # Headless: no 15-second pause (the virtual clock would make one short all the same).
    MOS_CONSOLE=none MOS_DRIVE_C="$node" MOS_COM1=tcp-listen:127.0.0.1:0 \
        MOS_CLOCK='2026-12-23T10:05:00*30' timeout 60 "$door" "$config" 'C:\' 2> "$work/log" > "$work/out" &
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
    if [ "$logged" = yes ]; then
        # One caller-log entry: six spaces, the error, padded to 62, CR LF.
        [ "$(stat -c %s CALLER)" = 64 ] || fail "caller log: $(cat -A CALLER)"
        grep -qF "      $message" CALLER || fail "caller log entry: $(cat -A CALLER)"
    else
        [ ! -e CALLER ] || fail "a caller log where PCBOARD.DAT names none: $(cat -A CALLER)"
    fi
    ! grep -q "Carrier Lost" "$work/out" "$work/log" '$door.err' || fail "a carrier loss made up"
    grep -qF " $message" '$door.err' || fail "\$door.err: $(cat '$door.err')"
    if [ -f PCBOARD.SYS ]; then
        [ "$(stat -c %Y PCBOARD.SYS)" -lt "$(date -d '2020-01-02' +%s)" ] || fail "PCBOARD.SYS written back"
    fi
    if [ -e USERS ]; then
        [ "$(stat -c %Y USERS)" -lt "$(date -d '2020-01-02' +%s)" ] || fail "USERS written back"
    fi

    tmux -L "$sock" kill-server 2>/dev/null
    echo "ok: $case"
done <<'CASES'
settings      Can't open: missing.cfg
users         Can't open: C:\USERS
sys-missing   Can't open: C:\PCBOARD.SYS
sys-directory Can't open: C:\PCBOARD.SYS
dat-empty     Error reading USER record
dat-28-lines  Error reading USER record
CASES
