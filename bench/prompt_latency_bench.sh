#!/usr/bin/env bash
# A caller at a prompt, on COM1 = raw TCP on 127.0.0.1 with the kit's interrupt driver:
#  1. key to echo: a key sent by the caller reaches get_key and the line editor's echo comes back;
#     99th percentile over 1000 keys, at most 2 ms;
#  2. CPU time of the process waiting at the prompt for 10 s (/proc/PID/schedstat, in ns), at most
#     0.5% of one core.
set -euo pipefail
program=$ACDOOR_BUILD/bench/prompt_latency
[ -x "$program" ] || { echo "prompt_latency not built: $program"; exit 1; }
export MOS_CONSOLE=none PROGRAM=$program

python3 - <<'PY'
import os, socket, subprocess, sys, time

program = os.environ["PROGRAM"]
status = 0

def free_port():
    s = socket.socket(); s.bind(("127.0.0.1", 0)); p = s.getsockname()[1]; s.close(); return p

def start():
    port = free_port()
    env = dict(os.environ, MOS_COM1="tcp-listen:127.0.0.1:%d,raw" % port)
    proc = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.time() + 10
    while True:
        try:
            conn = socket.create_connection(("127.0.0.1", port), timeout=30)
            break
        except OSError:
            if time.time() > deadline: raise
            time.sleep(0.02)
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return proc, conn

def read_until(conn, marker):
    got = b""
    while marker not in got:
        b = conn.recv(4096)
        if not b: raise SystemExit("connection closed")
        got += b
    return got

def finish(proc, conn):
    conn.sendall(b"quit\r")
    proc.wait(timeout=30)
    conn.close()

# 1. Key to echo, at the prompt of the line editor.
proc, conn = start()
read_until(conn, b"ready> ")
samples = []
for i in range(1000):
    key = bytes([ord("a") + i % 26])
    t = time.perf_counter()
    conn.sendall(key)
    got = b""
    while len(got) < 1:
        got += conn.recv(16)
    samples.append(time.perf_counter() - t)
    if got != key: raise SystemExit("echo mismatch: %r for %r" % (got, key))
    if i % 40 == 39:  # end the line before the local screen's column 80
        conn.sendall(b"\r")
        read_until(conn, b"ready> ")
    time.sleep(0.0005)
finish(proc, conn)
samples.sort()
p50, p99 = samples[len(samples) // 2], samples[int(len(samples) * 0.99)]
print("prompt key to echo over 1000 keys: p50 %.3f ms, p99 %.3f ms (limit 2 ms)" % (p50 * 1e3, p99 * 1e3))
if p99 > 0.002: status = 1

# 2. Waiting at the prompt.
proc, conn = start()
read_until(conn, b"ready> ")
time.sleep(0.5)
def cpu():  # seconds on a CPU, to the nanosecond (clock ticks of /proc/PID/stat read 0 here)
    return int(open("/proc/%d/schedstat" % proc.pid).read().split()[0]) / 1e9
c0, t0 = cpu(), time.time(); time.sleep(10); c1, t1 = cpu(), time.time()
finish(proc, conn)
share = (c1 - c0) / (t1 - t0)
print("prompt waiting 10 s: %.4f%% of one core by schedstat (limit 0.5%%)" % (share * 100))
if share > 0.005: status = 1

sys.exit(status)
PY
