# SIGHUP and SIGTERM, as BBS software sends them to hang up a door, read as carrier loss: the
# program on the kit ends the call in order (hangs up, closes the port, exit code 0), and the
# caller sees the connection end. Both paths, both signals.
set -u
demo="$ACDOOR_BUILD/tests/serial_demo"
source "$(dirname "$0")/lib/harness.bash"
demo_pid=""

for path in bios driver; do
    for signal in HUP TERM; do
        port=$(free_port)
        # exec: the signal goes to the program itself, as BBS software sends it.
        MOS_CONSOLE=none MOS_COM1="tcp-listen:127.0.0.1:$port,raw" bash -c "exec $demo $path demo" 2> "$work/log" > /dev/null &
        demo_pid=$!
        python3 - "$port" "$demo_pid" "$signal" <<'PY' || { echo "FAIL ($path, SIG$3): caller side"; cat "$work/log"; exit 1; }
import os, signal, socket, sys, time
port, pid, name = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
deadline = time.time() + 10
while True:
    try:
        c = socket.create_connection(("127.0.0.1", port), timeout=10); break
    except OSError:
        if time.time() > deadline: sys.exit("no listener")
        time.sleep(0.05)
got = b""
while b"ready" not in got:
    got += c.recv(4096)
os.kill(pid, getattr(signal, "SIG" + name))
while c.recv(4096):  # the door hangs up: the connection ends
    pass
PY
        deadline=$((SECONDS + 10))
        while kill -0 "$demo_pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
        wait "$demo_pid"; rc=$?
        demo_pid=""
        grep -q "carrier lost" "$work/log" && grep -q closed "$work/log" && [ $rc -eq 0 ] ||
            { echo "FAIL ($path, SIG$signal): exit $rc"; cat "$work/log"; exit 1; }
        echo "ok: $path path, SIG$signal"
    done
done
