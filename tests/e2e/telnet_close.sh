# A caller who hangs up. A telnet caller on tcp-listen closes the connection (a FIN) in the middle
# of a long non-stop listing: a socket's close is final, so the door logs "Carrier Lost ..." at
# once and ends within 1 s of the close, the files as after any carrier loss (the caller log,
# USERS and PCBOARD.SYS logged off), exit code 0. A terminal device (one end of a socat pty pair;
# a modem's device behaves so too) may come back: there the door still confirms the loss for 2 s
# before it logs it, and ends the same way; unless the host's hang-up signal follows the cut,
# which ends every wait.
set -u
source "$(dirname "$0")/lib/harness.bash"
caller="$ACDOOR_SOURCE/tests/e2e/lib/telnet_caller.py"
lib="$ACDOOR_SOURCE/tests/reliability/lib"
door="$ACDOOR_BUILD/acdoor"
node="$work/node"
socat_pid=""
background+=(socat_pid)

# node_files: the node's files tell that the caller was logged off after a carrier loss.
node_files() {
    python3 - "$lib" "$node" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import door
try:
    got = door.story(sys.argv[2])
except door.Failure as e:
    sys.exit("files: %s" % e)
log = door.read(sys.argv[2], "CALLER") or b""
if got != "out" or b"      Carrier Lost ..." not in log:
    sys.exit("files say %s; caller log %r" % (got, log))
PY
}
# seconds_between FROM TO: TO - FROM, in seconds with two decimals.
seconds_between() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }

# The sample node with an area 555 of 3000 boards: a listing much longer than the socket buffers.
python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import door; door.make_node(sys.argv[2], boards=3000)' \
    "$lib" "$node" || fail "no node"
cd "$node" || fail "no node directory"
# The sample caller logged on at 10:00 with 60 minutes: the clock starts five minutes later.
door_env=(MOS_CONSOLE=none "MOS_DRIVE_C=$node" MOS_CLOCK=2026-12-23T10:05:00)

step="telnet caller"
env "${door_env[@]}" MOS_COM1=tcp-listen:127.0.0.1:0 timeout -k 3 60 "$door" acdoor.cfg 'C:\' 2> "$work/log" &
demo_pid=$!
wait_for 10 test -n "$(listening_port)" || fail "no listening port"
python3 "$caller" "$(listening_port)" "$work/telnet" --rcvbuf 8192 \
    --step "Enter your choice" 's\r' --step "Enter area code" '555\r' --step "Non-stop?" 'ns\r' \
    --close-on "Generated Board 00100" &
caller_pid=$!
wait "$demo_pid"
rc=$?
ended=$(date +%s.%N)
demo_pid=""
wait "$caller_pid" || fail "the caller: exit $?"
[ "$rc" = 0 ] || fail "exit code $rc"
[ -f "$work/telnet.closed" ] || fail "the caller never hung up"
grep -qF "Generated Board 02999" "$work/telnet" && fail "the whole listing went out: no hang-up mid-listing"
took=$(seconds_between "$(cat "$work/telnet.closed")" "$ended")
awk -v t="$took" 'BEGIN { exit !(t < 1.0) }' || fail "the door ended $took s after the caller's FIN"
node_files || fail "telnet caller's files"
echo "ok: a telnet caller's FIN mid-listing: the door ended $took s after it, the caller logged off"

# After the cut, with no signal the door confirms the loss for 2 s; when the host's hang-up
# signal follows the cut (Synchronet's order), the door ends within 1 s of it, waits and all.
for signal in none HUP; do
    step="terminal device, signal $signal"
    python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import door; door.reset_node(sys.argv[2])' "$lib" "$node"
    rm -f "$work/door" "$work/caller"
    socat pty,raw,echo=0,link="$work/door" pty,raw,echo=0,link="$work/caller" 2>/dev/null &
    socat_pid=$!
    wait_for 10 test -e "$work/caller" -a -e "$work/door" || fail "socat made no pty pair"
    # The caller's end is held open from here on, so that the door's output has a reader.
    exec 3<> "$work/caller"
    # exec: the signal goes to the door itself, as BBS software sends it.
    env "${door_env[@]}" "MOS_COM1=$(readlink -f "$work/door")" bash -c "exec '$door' acdoor.cfg 'C:\\'" \
        2> "$work/log" &
    demo_pid=$!
    python3 - <<'PY' || fail "no main menu on the terminal device"
import os, select, sys, time
got, until = b"", time.monotonic() + 20
while b"Enter your choice" not in got and time.monotonic() < until:
    if select.select([3], [], [], 0.2)[0]:
        got += os.read(3, 65536)
sys.exit(0 if b"Enter your choice" in got else 1)
PY
    cut=$(date +%s.%N)
    kill "$socat_pid"  # the line's far end goes
    wait "$socat_pid" 2>/dev/null
    socat_pid=""
    exec 3<&-
    if [ "$signal" != none ]; then
        cut=$(date +%s.%N)
        kill -s "$signal" "$demo_pid"
    fi
    wait_for 30 test ! -e "/proc/$demo_pid" || fail "the door did not end"
    ended=$(date +%s.%N)
    wait "$demo_pid"
    rc=$?
    demo_pid=""
    [ "$rc" = 0 ] || fail "exit code $rc"
    took=$(seconds_between "$cut" "$ended")
    if [ "$signal" = none ]; then
        awk -v t="$took" 'BEGIN { exit !(t >= 2.0) }' || fail "the door ended $took s after the cut: no 2 s confirmation"
        echo "ok: a terminal device's far end gone: the door confirmed the loss and ended $took s after it"
    else
        awk -v t="$took" 'BEGIN { exit !(t < 1.0) }' || fail "the door ended $took s after SIG$signal"
        echo "ok: SIG$signal after a terminal device's cut: the door ended $took s after the signal"
    fi
    node_files || fail "the files"
done
