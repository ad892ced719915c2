#!/usr/bin/env python3
"""Compares builds of tests/serial_demo on one path of the serial driver, for work on its hot path.

    python3 bench/serial_compare.py BUILD_A/tests/serial_demo BUILD_B/tests/serial_demo ...

Each program sends T bytes (default 50 MB; T=...) through send_text to one end of a socket pair
(`MOS_COM1=fd:3,raw`) on CPU CPU (default the last one this process may use); a reader on
another CPU counts them. Runs take turns, N rounds (default 9), so that a busy moment of the
machine falls on all alike; prints the best and median time a byte of each, from the program's
"open" to its "sent" (its flush done). The path is P
(driver, default, or bios). Without TCP and with the reader elsewhere, the figure is the door's
own cost, steadier than the benchmark's, which shares one CPU with the receiver.
"""
import os
import socket
import subprocess
import sys
import time

programs = sys.argv[1:]
if not programs:
    sys.exit(__doc__)
rounds = int(os.environ.get("N", "9"))
total = int(os.environ.get("T", "50000000"))
path = os.environ.get("P", "driver")
cpus = sorted(os.sched_getaffinity(0))
cpu = int(os.environ.get("CPU", cpus[-1]))
reader_cpu = next((c for c in reversed(cpus) if c != cpu), cpu)
env = dict(os.environ, MOS_CONSOLE="none", MOS_COM1="fd:3,raw")
times = {p: [] for p in programs}
for _ in range(rounds):
    for program in programs:
        mine, theirs = socket.socketpair()
        reader = subprocess.Popen(["taskset", "-c", str(reader_cpu), "sh", "-c", "wc -c >&2"],
                                  stdin=theirs.fileno(), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        # From the program's "open PATH" to its "sent N" (after its flush): start-up and the
        # end of the call are not counted.
        door = subprocess.Popen(["taskset", "-c", str(cpu), program, path, "send", str(total)], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                                pass_fds=(mine.fileno(),), preexec_fn=lambda: os.dup2(mine.fileno(), 3))
        start = elapsed = None
        for line in door.stderr:
            if line.startswith("open "):
                start = time.perf_counter()
            elif line.startswith("sent ") and start is not None:
                elapsed = time.perf_counter() - start
        if door.wait(timeout=300) != 0 or elapsed is None:
            sys.exit("%s: no send from open to sent" % program)
        mine.close()
        theirs.close()
        got = int(reader.communicate(timeout=60)[1])
        if got != total:
            sys.exit("%s: the reader got %d bytes of %d" % (program, got, total))
        times[program].append(elapsed)
for program in programs:
    t = sorted(times[program])
    print("%-40s best %.2f ns a byte (%.0f MB/s), median %.2f" %
          (program, t[0] / total * 1e9, total / t[0] / 1e6, t[len(t) // 2] / total * 1e9))
