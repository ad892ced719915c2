#!/usr/bin/env bash
# The serial line to a raw TCP caller on 127.0.0.1, on both paths of the kit's driver:
#  1. 10 MB through send_text, against the same bytes in 4 KiB writes from a small C++ writer
#     (bench/socket_rate.cpp), both drained and checked byte for byte by the same C++ receiver,
#     each pair on one CPU; best of 5 runs each; fails below 1/50 of the writer's rate (the
#     8250 is modelled register by register, as its data sheet has it, not for speed);
#  2. a screen of 80x24 sent line by line: write calls that reach the host (strace -c), at most 4;
#  3. key echo latency at the caller, 99th percentile, at most 2 ms;
#  4. CPU time of an idle open line over 10 s (/proc/PID/schedstat, in ns), at most 0.5% of one core.
set -euo pipefail
demo=$ACDOOR_BUILD/tests/serial_demo
rate=$ACDOOR_BUILD/bench/socket_rate
[ -x "$demo" ] || { echo "serial_demo not built: $demo"; exit 1; }
[ -x "$rate" ] || { echo "socket_rate not built: $rate (configure with -DBENCH=ON)"; exit 1; }
command -v strace >/dev/null || { echo "strace is missing"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MOS_CONSOLE=none DEMO=$demo RATE=$rate WORK=$work

python3 - <<'PY'
import os, socket, subprocess, sys, time

demo, work = os.environ["DEMO"], os.environ["WORK"]
TOTAL = 10 * 1000 * 1000
status = 0

def free_port():
    s = socket.socket(); s.bind(("127.0.0.1", 0)); p = s.getsockname()[1]; s.close(); return p

def start(path, mode, *args, wrap=()):
    port = free_port()
    env = dict(os.environ, MOS_COM1="tcp-listen:127.0.0.1:%d,raw" % port)
    proc = subprocess.Popen([*wrap, demo, path, mode, *args], env=env,
                            stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "log"), "w"))
    deadline = time.time() + 10
    while True:
        try:
            return proc, socket.create_connection(("127.0.0.1", port), timeout=30)
        except OSError:
            if time.time() > deadline: raise
            time.sleep(0.02)

def drain(conn, limit=None):
    got = 0
    while limit is None or got < limit:
        b = conn.recv(1 << 16)
        if not b: break
        got += len(b)
    return got

RUNS = 5
# Writer and receiver share one CPU, the door and the receiver too: across two CPUs, loopback TCP
# on a virtual machine runs at a third of its speed, and where the scheduler happens to put the
# pair would decide the reference's figure.
CPU = max(os.sched_getaffinity(0))
def on_one_cpu():
    os.sched_setaffinity(0, {CPU})

def measured(command, **kw):
    # socket_rate prints "BYTES SECONDS" and fails unless every byte is the one expected.
    out = subprocess.run(command, check=True, stdout=subprocess.PIPE, text=True, timeout=120,
                         preexec_fn=on_one_cpu, **kw).stdout
    got, seconds = out.split()
    assert int(got) == TOTAL, (command, got)
    return TOTAL / float(seconds)

def reference_rate():
    return measured([rate, "reference", str(TOTAL)])

def door_rate(path):
    port = free_port()
    env = dict(os.environ, MOS_COM1="tcp-listen:127.0.0.1:%d,raw" % port)
    proc = subprocess.Popen([demo, path, "send", str(TOTAL)], env=env, preexec_fn=on_one_cpu,
                            stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "log"), "w"))
    try:
        return measured([rate, "receive", str(port), str(TOTAL)])
    finally:
        proc.wait(timeout=60)

rate = os.environ["RATE"]
# Runs of the reference and of the two paths take turns, so that a busy moment of the machine
# falls on all of them alike; each figure is the best of its runs.
refs, doors = [], {"bios": [], "driver": []}
for _ in range(RUNS):
    refs.append(reference_rate())
    for path in doors:
        doors[path].append(door_rate(path))
ref = max(refs)
for path in ("bios", "driver"):
    best = max(doors[path])
    ratio = best / ref
    print("serial %-6s 10 MB send_text %7.1f MB/s, 4 KiB socket writes %7.1f MB/s (best of %d on CPU %d; "
          "door %.0f-%.0f, writer %.0f-%.0f MB/s), ratio 1/%.1f (limit 1/50)"
          % (path, best / 1e6, ref / 1e6, RUNS, CPU, min(doors[path]) / 1e6, best / 1e6,
             min(refs) / 1e6, max(refs) / 1e6, 1 / ratio))
    if ratio < 1 / 50: status = 1

# A screen line by line: count the write calls that carry it (sendto, write and writev on the socket).
for path in ("bios", "driver"):
    trace = os.path.join(work, "strace")
    proc, conn = start(path, "screen", wrap=("strace", "-f", "-c", "-o", trace, "-e", "trace=sendto,sendmsg,writev"))
    got = drain(conn, 80 * 24)
    conn.sendall(b"k"); proc.wait(timeout=30); conn.close()
    calls = 0
    for line in open(trace):
        parts = line.split()
        if len(parts) >= 5 and parts[-1] in ("sendto", "sendmsg", "writev"):
            calls += int(parts[3])
    print("serial %-6s 80x24 screen (%d bytes) in %d socket write calls (limit 4)" % (path, got, calls))
    if calls > 4 or got != 80 * 24: status = 1

# Key echo latency at the caller.
for path in ("bios", "driver"):
    proc, conn = start(path, "echo")
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    samples = []
    for i in range(2000):
        key = bytes([ord("a") + i % 26])
        t = time.perf_counter(); conn.sendall(key)
        if conn.recv(16) != key: raise SystemExit("echo mismatch")
        samples.append(time.perf_counter() - t)
        time.sleep(0.0005)
    conn.close(); proc.wait(timeout=30)
    samples.sort()
    p50, p99 = samples[len(samples) // 2], samples[int(len(samples) * 0.99)]
    print("serial %-6s key echo p50 %.3f ms, p99 %.3f ms (limit 2 ms)" % (path, p50 * 1e3, p99 * 1e3))
    if p99 > 0.002: status = 1

# An idle open line: the program waits for a key for 10 s.
for path in ("bios", "driver"):
    proc, conn = start(path, "demo")
    time.sleep(0.5)
    def cpu():  # seconds on a CPU, to the nanosecond (clock ticks of /proc/PID/stat read 0 here)
        return int(open("/proc/%d/schedstat" % proc.pid).read().split()[0]) / 1e9
    c0, t0 = cpu(), time.time(); time.sleep(10); c1, t1 = cpu(), time.time()
    conn.close(); proc.wait(timeout=30)
    share = (c1 - c0) / (t1 - t0)
    print("serial %-6s idle open line %.4f%% of one core by schedstat (limit 0.5%%)" % (path, share * 100))
    if share > 0.005: status = 1

sys.exit(status)
PY
