#!/usr/bin/env bash
# The door's own output as a telnet caller on 127.0.0.1 receives it, on both serial paths:
#  listing  area 555's 32000 boards of a generated bulletin (with the sample's boards, near the
#           board list's 32767 records), from the area code typed at "Enter area code to search
#           for" to the "Press (Enter) to continue:" after the last board; the first "More:" is
#           answered NS (non-stop), any other at once;
#  help     a help file of 30000 lines, from the H typed at the main menu to the same prompt after
#           its last line; "More:" answered the same way.
# acdoor runs on a node made from sample/ (tests/reliability/lib/door.py), COM1 on tcp-listen
# (telnet), its settings file naming the BIOS path or the interrupt driver. The caller is
# socket_rate's telnet caller (bench/socket_rate.cpp): bytes counted as they come off its socket,
# time from its send of the command to the end text. The reference, measured in the same run, is
# socket_rate's 4 KiB writer to its receiver, 10 MB as in serial_bench.sh.
# Each pair runs on one CPU (as in serial_bench.sh); runs take turns; each figure is the best of
# DOOR_OUTPUT_RUNS (default 7). Fails below 1/50 of the reference.
# DOOR_OUTPUT_WRAP, for a profile: a command put before the door's, every %s in it replaced by the
# run's name (shape-path-number), e.g. DOOR_OUTPUT_RUNS=1 DOOR_OUTPUT_WRAP='valgrind
# --tool=callgrind --callgrind-out-file=/tmp/%s.out' (the figures then say nothing).
set -euo pipefail
: "${ACDOOR_SOURCE:?}" "${ACDOOR_BUILD:?}"
door=$ACDOOR_BUILD/acdoor indexer=$ACDOOR_BUILD/acindex rate=$ACDOOR_BUILD/bench/socket_rate
for program in "$door" "$indexer"; do [ -x "$program" ] || { echo "door output: $program not built"; exit 1; }; done
[ -x "$rate" ] || { echo "door output: $rate not built (configure with -DBENCH=ON)"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/acdoor-door-output-XXXXXX")
runner=""
# The runner ends its doors itself, also on SIGTERM (its finally clause); the trap passes a signal
# of the script's on to it before the scratch directory goes.
trap '[ -z "$runner" ] || kill -TERM "$runner" 2>/dev/null || true; [ -z "$runner" ] || wait "$runner" 2>/dev/null || true; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP
export WORK=$work RATE=$rate RUNS=${DOOR_OUTPUT_RUNS:-7} WRAP=${DOOR_OUTPUT_WRAP:-}

python3 - <<'PY' &
import os, signal, socket, subprocess, sys

signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))

source, work, rate = os.environ["ACDOOR_SOURCE"], os.environ["WORK"], os.environ["RATE"]
sys.path.insert(0, os.path.join(source, "tests", "reliability", "lib"))
import door as nodes  # scratch nodes from sample/ (make_node, reset_node), DOOR, CLOCK

RUNS = max(1, int(os.environ["RUNS"]))
BOARDS = 32000        # in area 555; the sample's own boards make the list some 32020 records
HELP_LINES = 30000
LIMIT = 50            # a ratio below 1/LIMIT fails
# The reference's size: serial_bench.sh's 10 MB. Over the help file's 2 MB it would be a
# millisecond's transfer, whose rate swings by a factor of three between runs.
REFERENCE_BYTES = 10 * 1000 * 1000
END = r"Press (Enter) to continue:"

# The help file: lines of 60 to 79 characters, every eighth with a colour sequence before it.
words = ("the caller types an area code and the door lists its boards seven to a page while "
         "More pauses between them unless the caller asked for no pauses at all").split()
def help_text():
    lines = []
    for i in range(HELP_LINES):
        text = "%05d Help: " % i
        w = i
        while len(text) < 60 + i % 20:
            text += words[w % len(words)] + " "
            w += 7
        text = text[:60 + i % 20]
        lines.append(("\x1b[1;33m" if i % 8 == 0 else "") + text + "\r\n")
    return "".join(lines).encode("ascii")

def free_port():
    s = socket.socket(); s.bind(("127.0.0.1", 0)); p = s.getsockname()[1]; s.close(); return p

# The door and the caller on one CPU, as the reference's writer and receiver: across two CPUs,
# loopback TCP on a virtual machine runs at a fraction of its speed and where the scheduler puts
# the pair would decide the figures (see serial_bench.sh).
CPU = max(os.sched_getaffinity(0))
def on_one_cpu():
    os.sched_setaffinity(0, {CPU})

status = 0
started = []
try:
    node_of = {}
    for path in ("bios", "driver"):
        node_of[path] = nodes.make_node(os.path.join(work, path), driver=(path == "driver"), boards=BOARDS)
        with open(os.path.join(node_of[path], "tr09hel.p"), "wb") as f:
            f.write(help_text())
        with open(os.path.join(node_of[path], "acdoor.cfg"), "rb") as f:
            first = f.read().split(b"\n")[0]
        assert first[:1] == (b"I" if path == "driver" else b"B"), (path, first)

    # What the caller does for each shape: the steps before the timed one, the timed one, and the
    # way out (Enter at the prompt, Q at the main menu, so the door ends the call itself).
    shapes = {
        "listing": (["wait", "Enter your choice ", "S\\r",
                     "timed", "Enter area code to search for ", "555\\r", END],
                    "Sysop: Test Sysop", BOARDS),
        "help": (["timed", "Enter your choice ", "H\\r", END], " Help: ", HELP_LINES),
    }
    way_out = ["wait", "", "\\r", "wait", "Enter your choice ", "Q\\r"]

    run_number = [0]
    def door_run(path, shape):
        run_number[0] += 1
        wrap = [w.replace("%s", "%s-%s-%d" % (shape, path, run_number[0])) for w in os.environ["WRAP"].split()]
        nodes.reset_node(node_of[path])
        port = free_port()
        env = dict(os.environ, MOS_CONSOLE="none", MOS_DRIVE_C=node_of[path], MOS_CLOCK=nodes.CLOCK,
                   MOS_COM1="tcp-listen:127.0.0.1:%d" % port)
        env.pop("MOSDEBUG", None)
        log = open(os.path.join(work, "log"), "w")
        proc = subprocess.Popen([*wrap, nodes.DOOR, "acdoor.cfg", "C:\\"], cwd=node_of[path], env=env,
                                preexec_fn=on_one_cpu, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=log)
        started.append(proc)
        steps, counted, expected = shapes[shape]
        # The caller retries its connect for 10 s while the door opens its port.
        command = [rate, "caller", str(port), "more", "More: ", "NS\\r", "count", counted, *steps, *way_out]
        out = subprocess.run(command, stdout=subprocess.PIPE, text=True, timeout=180, preexec_fn=on_one_cpu)
        code = proc.wait(timeout=30)
        log.close()
        if out.returncode != 0 or code != 0:
            sys.stdout.write(open(os.path.join(work, "log")).read())
            raise SystemExit("door output: %s %s: caller exit %d, door exit %d" % (path, shape, out.returncode, code))
        got, seconds, count = out.stdout.split()
        if int(count) != expected:
            raise SystemExit("door output: %s %s: %s of %d shown" % (path, shape, count, expected))
        return int(got), float(seconds)

    def reference_rate(total):
        out = subprocess.run([rate, "reference", str(total)], check=True, stdout=subprocess.PIPE,
                             text=True, timeout=120, preexec_fn=on_one_cpu).stdout
        got, seconds = out.split()
        assert int(got) == total, got
        return total / float(seconds)

    # A first run of each shape and path, not counted, finds the shape's size (and brings the
    # node's files into the page cache). Then the reference and the four take turns.
    sizes = {(shape, path): door_run(path, shape)[0] for shape in shapes for path in node_of}
    refs, rates = [], {key: [] for key in sizes}
    for _ in range(RUNS):
        refs.append(reference_rate(REFERENCE_BYTES))
        for shape, path in sizes:
            got, seconds = door_run(path, shape)
            rates[shape, path].append(got / seconds)
            sizes[shape, path] = got
    ref = max(refs)
    for shape, path in sizes:
        best = max(rates[shape, path])
        ratio = best / ref
        print("door output %-7s %-6s %5.2f MB in %6.1f ms: %6.1f MB/s, 4 KiB socket writes %7.1f MB/s "
              "(best of %d on CPU %d; door %.1f-%.1f, writer %.0f-%.0f MB/s), ratio 1/%.1f (limit 1/%d)"
              % (shape, path, sizes[shape, path] / 1e6, sizes[shape, path] / best * 1e3, best / 1e6, ref / 1e6,
                 RUNS, CPU, min(rates[shape, path]) / 1e6, best / 1e6, min(refs) / 1e6, ref / 1e6, 1 / ratio, LIMIT))
        if ratio < 1 / LIMIT:
            status = 1
finally:
    for proc in started:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
sys.exit(status)
PY
runner=$!
status=0
wait "$runner" || status=$?
runner=""
exit $status
