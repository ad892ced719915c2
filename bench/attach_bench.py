#!/usr/bin/env python3
"""What a node's console socket costs, and how soon an attached sysop sees the caller's screen.

    ACDOOR_SOURCE=... ACDOOR_BUILD=... python3 bench/attach_bench.py [WINDOW_SECONDS] [ROUNDS]

A headless node on the sample with a caller at the main menu who types nothing, over a window of
WINDOW_SECONDS (default 20) three times: no socket (MOS_CONSOLE_SOCKET=none), the socket offered
with nobody attached, and a sysop attached who types nothing. Each line gives the wake-ups a second
(voluntary context switches of /proc/PID/status) and the share of a core (/proc/PID/schedstat).
Then ROUNDS (default 20) times the caller opens the help and goes back to the menu, and the time
from the last byte the caller gets to the last byte the attached sysop gets is the sysop's lag
(the median and the largest are printed; the limit is 50 ms).
"""
import os
import select
import socket
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.environ.get("ACDOOR_SOURCE", "."), "tests", "reliability", "lib"))
import door  # noqa: E402


def sample(pid):
    with open("/proc/%d/status" % pid) as f:
        vol = next(int(line.split()[1]) for line in f if line.startswith("voluntary_ctxt_switches"))
    with open("/proc/%d/schedstat" % pid) as f:
        ns = int(f.read().split()[0])
    return vol, ns


def attach(path):
    peer = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    peer.connect(path)
    peer.sendall(b"attach 25 80\n")
    got = b""
    peer.settimeout(5)
    while b"attached\n" not in got:
        got += peer.recv(4096)
    return peer


def quiet_until(call, peer, limit=0.3):
    """Reads both sides until neither has sent anything for `limit` s: when each last got a byte."""
    last = {"caller": None, "sysop": None}
    sockets = {call.caller: "caller"}
    if peer is not None:
        sockets[peer] = "sysop"
    quiet_since = time.monotonic()
    while time.monotonic() - quiet_since < limit:
        ready, _, _ = select.select(list(sockets), [], [], limit)
        for s in ready:
            data = s.recv(65536)
            if not data:
                door.fail("%s: the connection ended" % sockets[s])
            last[sockets[s]] = time.monotonic()
            if sockets[s] == "caller":
                call.got += data
            quiet_since = time.monotonic()
    return last


def main(argv):
    window = float(argv[1]) if len(argv) > 1 else 20.0
    rounds = int(argv[2]) if len(argv) > 2 else 20
    work = tempfile.mkdtemp(prefix="acdoor-attach-bench-")
    node = door.make_node(os.path.join(work, "node"))
    path = os.path.join(work, "node.sock")
    for mode in ("none", "offered", "attached"):
        door.reset_node(node)
        call = door.Call(node, env={"MOS_CONSOLE_SOCKET": "none" if mode == "none" else path})
        peer = None
        try:
            call.expect("Enter your choice")
            if mode == "attached":
                peer = attach(path)
            quiet_until(call, peer, 1.0)
            v0, n0 = sample(call.pid)
            t0 = time.monotonic()
            time.sleep(window)
            v1, n1 = sample(call.pid)
            wall = time.monotonic() - t0
            print("idle, socket %-8s %5.2f wake-ups/s, %.5f %% of a core" % (mode, (v1 - v0) / wall,
                                                                           (n1 - n0) / (wall * 1e9) * 100))
            if mode == "attached":
                lags = []
                for _ in range(rounds):
                    call.send("h\r")
                    a = quiet_until(call, peer)
                    call.send("\r")
                    b = quiet_until(call, peer)
                    for last in (a, b):
                        if last["caller"] is None or last["sysop"] is None:
                            door.fail("a side got nothing: %r" % last)
                        lags.append((last["sysop"] - last["caller"]) * 1000)
                lags.sort()
                print("attached sysop's lag behind the caller: median %.1f ms, largest %.1f ms over %d screens"
                      % (lags[len(lags) // 2], lags[-1], len(lags)))
        finally:
            if peer is not None:
                peer.close()
            call.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
