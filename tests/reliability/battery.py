#!/usr/bin/env python3
# The reliability battery: acdoor on scratch copies of the sample node, scripted callers on TCP
# connections of 127.0.0.1 handed over as fd:N, and the node's files read after every call.
#
#   battery.py cuts PATH          the caller's carrier cut (FIN, RST) and the host's SIGHUP (and
#                                 SIGHUP then SIGTERM) at every step of a scripted call
#   battery.py stall PATH         a caller who stops reading: the stall limit, SIGTERM; slow callers
#   battery.py slow PATH          a caller reading 300 bytes a second for 120 s (make stress)
#   battery.py kills PATH         SIGKILL at each write of the end of a call (strace's injection)
#   battery.py cycles N           N connect/disconnect cycles: descriptors and processes
#   battery.py nodes ROUNDS       10 nodes sharing USERS and the caller log
#   battery.py fuzz SECONDS       every fuzz target for SECONDS each, when clang is there
#   battery.py refresh N          N door starts, each searching an area code and reading its
#                                 listing, while acindex rebuilds the door's files in a loop
#
# PATH is bios or driver. Every case is bounded; each prints its figures on one line and exits 1
# with what it found when something fails.
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import door  # noqa: E402

# The door's own waits (the carrier confirmation, the modem's drain before hang-up) run on a fast
# virtual clock where a case does not time them itself.
FAST_CLOCK = door.CLOCK + "*20"

# A scripted call: what the caller types, and what the door shows once it has taken it. A cut at
# step k comes after the first k steps.
CALL = [
    (None, "Enter your choice"),
    ("s\r", "Enter area code to search for"),
    ("212\r", "Non-stop?"),
    ("\r", "Press (Enter) to continue:"),
    ("\r", "Enter your choice"),
    ("h\r", "How to use the area code door"),
    ("\r", "Enter your choice"),
    ("d\r", "Enter your Choice"),
]

ENDS = ["fin", "rst", "hup", "hup+term"]


def end_call(call, how):
    if how == "fin":
        call.cut()
    elif how == "rst":
        call.cut(reset=True)
    elif how == "hup":
        call.signal(signal.SIGHUP)
    elif how == "hup+term":
        # BBS software that sends both: the second signal must not cut the write-back short.
        call.signal(signal.SIGHUP)
        time.sleep(0.05)
        call.signal(signal.SIGTERM)


def check_ended(node, call, how, seconds, started):
    rc = call.wait(seconds)
    took = time.monotonic() - started
    if rc != 0:
        door.fail("%s: exit code %d\n%s" % (how, rc, call.stderr()))
    got = door.story(node)
    if got != "out":
        door.fail("%s: the files say %s" % (how, got))
    if os.path.exists(os.path.join(node, "PCBOARD.$$$")):
        door.fail("%s: the temporary PCBOARD.$$$ stayed" % how)
    return took


def case_cuts(work, path):
    node = door.make_node(os.path.join(work, "node"), driver=path == "driver")
    runs, worst_signal, worst_close = 0, 0.0, 0.0
    for step in range(len(CALL)):
        for how in ENDS:
            door.reset_node(node)
            signalled = how.startswith("hup")
            # Every end is timed on the real clock: after the host's hang-up, and after the close
            # of a caller on a socket, whose line will not come back, nothing of the door's waits.
            call = door.Call(node)
            try:
                for typed, shown in CALL[:step + 1]:
                    if typed:
                        call.send(typed)
                    call.expect(shown)
                started = time.monotonic()
                end_call(call, how)
                took = check_ended(node, call, "step %d, %s" % (step, how), 2.0, started)
                if signalled:
                    worst_signal = max(worst_signal, took)
                else:
                    worst_close = max(worst_close, took)
                runs += 1
            except door.Failure as e:
                door.fail("step %d (%r), %s: %s" % (step, CALL[step][1], how, e))
            finally:
                call.close()
    door.report("cuts " + path, [("runs", runs), ("steps", len(CALL)), ("slowest end after the signal", "%.2f s" % worst_signal),
                                 ("slowest end after the caller's close", "%.2f s" % worst_close)])


# --- A caller who stops reading, and a slow one ------------------------------------------------

BOARDS = 3000
SMALL_BUFFER = 8192  # the caller's window and the door's send buffer: full after a few kilobytes
# The stall limit of the timed cases, and what a loaded machine may add to the end of a call after
# the stall is found (the files written and committed, the process's exit).
LIMIT = 3
END_SLACK = 0.5
# A slow caller's connection: a network path's segment (see door.Call), the caller's small window,
# and a send queue larger than what the caller reads in the case, so that the door's writes find
# no room all along while the queue shrinks at the caller's pace. The door sees the queue shrink
# only when the caller's closed window opens again, which the caller's kernel tells at its own
# pace: through loopback every 2.4 to 3.7 s at 4000 bytes a second (7.2 s at 2000), however the
# door counts. The slow caller's case takes a limit well above that.
SEGMENT = 1460
SLOW_SEND_BUFFER = 131072
SLOW_LIMIT = 8


def start_listing(node, env, clock=door.CLOCK, boards=BOARDS, **line):
    call = door.Call(node, clock=clock, env=env, rcvbuf=SMALL_BUFFER, **line)
    call.expect("Enter your choice")
    call.send("s\r")
    call.expect("Enter area code")
    call.send("555\r")
    call.expect("Non-stop?")
    call.send("ns\r")
    return call


def read_rest_of_listing(call, boards, what):
    """Reads the listing to its end at full speed: every board whole, then the caller quits."""
    deadline = time.monotonic() + 120
    while b"Press (Enter) to continue:" not in call.got:
        if time.monotonic() > deadline:
            door.fail("%s: the listing did not reach its end" % what)
        if not call.read_some():
            door.fail("the door hung up on a %s" % what)
    text = call.all
    for i in range(boards):
        if b"(555) Generated Board %05d " % i not in text or b"Sysop: Test Sysop %05d " % i not in text:
            door.fail("board %d of the listing did not reach the %s whole" % (i, what))
    call.send("\rq\r")
    rc = call.wait(20)
    if rc != 0:
        door.fail("%s: exit code %d" % (what, rc))
    if door.story(call.node) != "in":
        door.fail("%s: the files say %s" % (what, door.story(call.node)))


def slow_caller(node, rate, seconds, boards, env, what, sndbuf=SLOW_SEND_BUFFER):
    """A caller who reads `rate` bytes a second through the whole of `seconds`, the door's send
    queue full all the while: not cut off; then the rest at full speed, none of it lost."""
    call = start_listing(node, env, boards=boards, sndbuf=sndbuf, segment=SEGMENT)
    try:
        if not call.read_slowly(rate, seconds) or call.process.poll() is not None:
            door.fail("the door cut off a %s after %d bytes" % (what, len(call.all)))
        slow_bytes = len(call.all)
        read_rest_of_listing(call, boards, what)
        return slow_bytes, len(call.all)
    finally:
        call.close()


def case_stall(work, path):
    node = door.make_node(os.path.join(work, "node"), driver=path == "driver", boards=BOARDS)
    figures = []
    # The stall limit: the caller stops reading after NS; the door ends the call at the limit, and
    # within the limit and 1 s after the caller's last byte.
    door.reset_node(node)
    call = start_listing(node, {"MOS_STALL_SECONDS": str(LIMIT)})
    try:
        took = check_ended(node, call, "stalled", LIMIT + 10.0, call.last_read)
        log = door.read(node, "CALLER")
        if b"Carrier Lost ..." not in log:
            door.fail("a stalled caller is not logged as \"Carrier Lost ...\"")
        if took < LIMIT or took > LIMIT + 1.0 + END_SLACK:
            door.fail("a stalled caller was ended %.2f s after the last byte read (limit %d s)" % (took, LIMIT))
        figures.append(("stalled caller ended after", "%.2f s (limit %d s)" % (took, LIMIT)))
    finally:
        call.close()
    # SIGTERM while the line is stalled, long before the limit: the end takes at most 2 s.
    door.reset_node(node)
    call = start_listing(node, {"MOS_STALL_SECONDS": "600"})
    try:
        time.sleep(2)  # the window fills and the door waits on it
        started = time.monotonic()
        call.signal(signal.SIGTERM)
        took = check_ended(node, call, "SIGTERM while stalled", 2.0, started)
        figures.append(("SIGTERM while stalled ended after", "%.2f s" % took))
    finally:
        call.close()
    # A slow caller who reads all the time, for three times the limit, while the door's writes find
    # no room in the send queue: the stall limit counts what leaves the queue, not the writes.
    door.reset_node(node)
    rate = 4000
    slow, total = slow_caller(node, rate, 3 * SLOW_LIMIT, BOARDS, {"MOS_STALL_SECONDS": str(SLOW_LIMIT)},
                              "slow caller (%d bytes a second)" % rate)
    figures.append(("slow caller", "%d bytes at %d B/s for %d s (limit %d s), then all %d, none lost"
                    % (slow, rate, 3 * SLOW_LIMIT, SLOW_LIMIT, total)))
    # A caller who pauses for 3 s (longer than the BIOS's wait for clear-to-send) loses nothing.
    door.reset_node(node)
    call = start_listing(node, {"MOS_STALL_SECONDS": "60"})
    try:
        deadline = time.monotonic() + 120
        pauses = 0
        while b"Press (Enter) to continue:" not in call.got:
            if time.monotonic() > deadline:
                door.fail("the listing did not reach its end")
            if pauses < 2 and len(call.all) > (pauses + 1) * 200000:
                time.sleep(3)
                pauses += 1
            if not call.read_some():
                door.fail("the door hung up on a pausing caller")
        read_rest_of_listing(call, BOARDS, "pausing caller")
        figures.append(("pausing caller", "%d bytes through %d pauses of 3 s, none lost" % (len(call.all), pauses)))
    finally:
        call.close()
    door.report("stall " + path, figures)


# The full-size slow caller (make stress): a listing of 4.7 MB read at 300 bytes a second for
# 120 s with the default limit of 60 s, behind a send queue of 2 MB.
SLOW_BOARDS = 20000


def case_slow(work, path):
    node = door.make_node(os.path.join(work, "node"), driver=path == "driver", boards=SLOW_BOARDS)
    door.reset_node(node)
    rate, seconds = 300, 120
    slow, total = slow_caller(node, rate, seconds, SLOW_BOARDS, {}, "slow caller (%d bytes a second)" % rate,
                              sndbuf=1048576)
    door.report("slow " + path, [("slow caller", "%d bytes at %d B/s for %d s (limit 60 s), then all %d, none lost"
                                  % (slow, rate, seconds, total))])


# --- SIGKILL at each write of the end of a call --------------------------------------------------

def killed_end(node, path, inject):
    """A call cut at the main menu, with strace killing the door at the call `inject` names."""
    door.reset_node(node)
    env = {"ASAN_OPTIONS": "detect_leaks=0"}  # LeakSanitizer does not run under ptrace
    wrapper = ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + inject.split(":")[0],
               "-e", "inject=%s:signal=KILL" % inject]
    call = door.Call(node, clock=FAST_CLOCK, env=env, wrapper=wrapper)
    try:
        call.expect("Enter your choice")
        call.cut()
        rc = call.wait(30)
        return rc, door.story(node)
    finally:
        call.close()


def case_kills(work, path):
    if shutil.which("strace") is None:
        print("kills %s: skipped, no strace" % path)
        return
    node = door.make_node(os.path.join(work, "node"), driver=path == "driver")
    seen = []
    last = 0
    n = 1
    while True:
        rc, _ = killed_end(node, path, "write:when=%d" % n)
        done = door.progress(node)  # fails on a torn file or a step without the one before it
        if done < last:
            door.fail("SIGKILL at write %d: the files went back to %d steps from %d" % (n, done, last))
        last = done
        seen.append(("write %d" % n, done))
        if rc == 0:
            break  # the door ended before a write number this high
        if rc != 128 + signal.SIGKILL and rc != -signal.SIGKILL:
            door.fail("SIGKILL at write %d: exit code %d" % (n, rc))
        n += 1
        if n > 40:
            door.fail("more than 40 writes in the end of a call")
    if last != len(door.END_STEPS):
        door.fail("the uninterrupted end did not log the caller off")
    for call_name in ("fsync", "rename"):
        for when in (1, 2):
            killed_end(node, path, "%s:when=%d" % (call_name, when))
            seen.append(("%s %d" % (call_name, when), door.progress(node)))
    stories = "; ".join("%s: %d" % (k, d) for k, d in seen)
    door.report("kills " + path, [("kill points", len(seen)),
                                  ("end steps in the files after each (of %d)" % len(door.END_STEPS), stories)])


# --- Connect and disconnect ----------------------------------------------------------------------

def descriptors(pid):
    try:
        return len(os.listdir("/proc/%d/fd" % pid))
    except OSError:
        return -1


def children():
    out = subprocess.run(["pgrep", "-P", str(os.getpid())], capture_output=True, text=True).stdout.split()
    return [int(p) for p in out]


def case_cycles(work, count):
    node = door.make_node(os.path.join(work, "node"))
    fds_at_menu = set()
    own_fds_before = descriptors(os.getpid())
    started = time.monotonic()
    for i in range(count):
        door.reset_node(node)
        call = door.Call(node, clock=FAST_CLOCK)
        try:
            call.expect("Enter your choice")
            fds_at_menu.add(descriptors(call.pid))
            how = ENDS[i % 3]  # FIN, RST, SIGHUP
            t = time.monotonic()
            end_call(call, how)
            check_ended(node, call, "cycle %d, %s" % (i, how), 15.0, t)
        finally:
            call.close()
    took = time.monotonic() - started
    left = children()
    if left:
        door.fail("processes left: %s" % left)
    if len(fds_at_menu) != 1:
        door.fail("the door's descriptors at the menu vary: %s" % sorted(fds_at_menu))
    own_fds_after = descriptors(os.getpid())
    if own_fds_after != own_fds_before:
        door.fail("the harness's descriptors went from %d to %d" % (own_fds_before, own_fds_after))
    door.report("cycles", [("cycles", count), ("door descriptors at the menu", fds_at_menu.pop()),
                           ("processes left", 0), ("seconds", "%.1f" % took),
                           ("per cycle", "%.2f s" % (took / count))])


# --- Nodes sharing USERS and the caller log ------------------------------------------------------

NODES = 10


def name_of(k):
    return b"CALLER %02d" % k


def make_shared(work):
    """Drive C: with USERS (the sysop and NODES callers) and the caller log, and a node directory
    NODEnn per caller whose PCBOARD.DAT names them."""
    shared = os.path.join(work, "c")
    template = door.make_node(os.path.join(work, "template"))
    os.makedirs(shared)
    users = door.read(template, "USERS")
    sysop, caller = users[:400], users[400:800]
    records = [sysop]
    for k in range(1, NODES + 1):
        records.append(name_of(k).ljust(25) + caller[25:])
    with open(os.path.join(shared, "USERS"), "wb") as f:
        f.write(b"".join(records))
    nodes = []
    for k in range(1, NODES + 1):
        node = os.path.join(shared, "NODE%02d" % k)
        shutil.copytree(template, node)
        sys_image = bytearray(door.sample_bytes("PCBOARD.SYS"))
        sys_image[23:25] = (k + 1).to_bytes(2, "little")
        sys_image[84:109] = name_of(k).ljust(25)
        with open(os.path.join(node, "PCBOARD.SYS"), "wb") as f:
            f.write(sys_image)
        nodes.append(node)
    return shared, nodes


def case_nodes(work, rounds):
    shared, nodes = make_shared(work)
    users_before = door.read(shared, "USERS")
    images = {node: door.read(node, "PCBOARD.SYS") for node in nodes}
    started = time.monotonic()
    for r in range(1, rounds + 1):
        calls = []
        try:
            for k, node in enumerate(nodes, 1):
                with open(os.path.join(node, "PCBOARD.SYS"), "wb") as f:
                    f.write(images[node])
                call = door.Call(node, clock=FAST_CLOCK, env={"MOS_DRIVE_C": shared},
                                 system_dir="C:\\NODE%02d" % k)
                calls.append(call)
            # The door's system directory is its node's: PCBOARD.SYS there, USERS and the log on C:.
            for call in calls:
                call.expect("Enter your choice", 60)
            for i, call in enumerate(calls):
                end_call(call, ENDS[(i + r) % 3])
            for k, call in enumerate(calls, 1):
                rc = call.wait(30)
                if rc != 0:
                    door.fail("round %d, node %d: exit code %d\n%s" % (r, k, rc, call.stderr()))
        finally:
            for call in calls:
                call.close()
        log = door.read(shared, "CALLER")
        if len(log) % 64 != 0 or any(log[i + 62:i + 64] != b"\r\n" for i in range(0, len(log), 64)):
            door.fail("round %d: the caller log holds a torn entry" % r)
        users = door.read(shared, "USERS")
        if len(users) != len(users_before) or users[:400] != users_before[:400]:
            door.fail("round %d: USERS changed size, or the sysop's record changed" % r)
        for k, node in enumerate(nodes, 1):
            if log.count(name_of(k) + b" Off Abnormally") != r:
                door.fail("round %d: node %d's log-off is in the caller log %d times" %
                          (r, k, log.count(name_of(k) + b" Off Abnormally")))
            record = users[k * 400:(k + 1) * 400]
            if record[:25] != name_of(k).ljust(25) or record[87:93] != b"261223":
                door.fail("round %d: USERS record %d is not its caller's, logged off" % (r, k + 1))
            if door.read(node, "PCBOARD.SYS")[9:128] != b" " * 119:
                door.fail("round %d: node %d's PCBOARD.SYS still holds its caller" % (r, k))
    took = time.monotonic() - started
    entries = len(door.read(shared, "CALLER")) // 64
    door.report("nodes", [("nodes", NODES), ("rounds", rounds), ("caller-log entries", entries),
                          ("seconds", "%.1f" % took)])


# --- The door while acindex refreshes its files --------------------------------------------------

def refresh_bulletin(tag, runs):
    """A bulletin of the runs (area code, count) in order; every board's first line names the
    bulletin (`tag`), the area and its place, so that a listing says which board list it came
    from."""
    lines = []
    for code, count, part in runs:
        for k in range(1, count + 1):
            lines.append(b"(%s) %s %s board %d of area %s\r\n" % (code, tag, part, k, code))
            lines.append(b"      Sysop: %s %s %d   555-0100\r\n" % (tag, part, k))
    return b"".join(lines)


# Two bulletins whose 555 boards stand at different places, so that an index of one with the board
# list of the other lists something else than either whole listing: Alpha's index (555 at 1) on
# Bravo's list finds 444 there and lists nothing; Bravo's (555 at 5) on Alpha's list lists the
# boards of Alpha's second 555 run. Whole listings are Alpha's first run or Bravo's run.
REFRESH_BULLETINS = {
    "ALPHA.BLT": refresh_bulletin(b"Alpha", [(b"555", 3, b"first"), (b"666", 1, b"-"),
                                             (b"555", 3, b"second"), (b"777", 1, b"-")]),
    "BRAVO.BLT": refresh_bulletin(b"Bravo", [(b"444", 4, b"-"), (b"555", 3, b"only"), (b"666", 1, b"-")]),
}
WHOLE_LISTINGS = {
    tuple(b"(555) Alpha first board %d of area 555" % k for k in (1, 2, 3)): "Alpha",
    tuple(b"(555) Bravo only board %d of area 555" % k for k in (1, 2, 3)): "Bravo",
}


def refresh_loop(node, stop, outcome):
    """acindex over the two bulletins in turn until `stop` is set; each run must succeed."""
    names = sorted(REFRESH_BULLETINS)
    env = dict(os.environ, MOS_DRIVE_C=node)
    while not stop.is_set():
        name = names[outcome["refreshes"] % 2]
        began = time.monotonic()
        done = subprocess.run([door.INDEXER], input=("%s\npcblist.txt\n" % name).encode(), cwd=node, env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)
        if done.returncode != 0:
            outcome["failure"] = "acindex %s ended with %d: %s" % (name, done.returncode, done.stderr[-300:])
            return
        outcome["runs"].append((began, time.monotonic()))
        outcome["refreshes"] += 1


def refreshed_call(node, starts):
    """One call: the area code 555 searched and its listing read. Returns the 555 boards listed
    (first lines), or None when the search found no area at all. Appends to `starts` the span from
    the door's start to its first menu, in which it took the pair."""
    began = time.monotonic()
    call = door.Call(node, clock=FAST_CLOCK)
    try:
        call.expect("Enter your choice")
        starts.append((began, time.monotonic()))
        call.send("s\r555\r")
        deadline = time.monotonic() + 20
        while b"Press (Enter) to continue:" not in call.got and b"Enter your choice" not in call.got:
            if time.monotonic() > deadline or not call.read_some():
                break
        text = call.got
        if b"Can't open" in call.all or b"Error reading" in call.all:
            door.fail("the door's fatal exit: %r" % call.all[-300:])
        if b"Press (Enter) to continue:" not in text and b"Enter your choice" not in text:
            door.fail("no listing and no menu after the search (last: %r)" % text[-300:])
        found = b"Press (Enter) to continue:" in text
        call.send("\rq\r" if found else "q\r")
        rc = call.wait(20)
        if rc != 0:
            door.fail("exit code %d\n%s" % (rc, call.stderr()))
        if not found:
            return None
        return tuple(re.findall(rb"\(555\) (?:Alpha|Bravo) [a-z]+ board \d of area 555", text))
    finally:
        call.close()


def case_refresh(work, count):
    node = door.make_node(os.path.join(work, "node"))
    for name, text in REFRESH_BULLETINS.items():
        with open(os.path.join(node, name), "wb") as f:
            f.write(text)
    subprocess.run([door.INDEXER], input=b"ALPHA.BLT\npcblist.txt\n", cwd=node, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True, timeout=60)
    outcome = {"refreshes": 0, "failure": None, "runs": []}
    starts = []
    stop = threading.Event()
    refresher = threading.Thread(target=refresh_loop, args=(node, stop, outcome))
    listed = {"Alpha": 0, "Bravo": 0, "no area": 0}
    started = time.monotonic()
    refresher.start()
    try:
        for i in range(count):
            if outcome["failure"]:
                door.fail(outcome["failure"])
            try:
                boards = refreshed_call(node, starts)
            except door.Failure as e:
                door.fail("start %d, after %d refreshes: %s" % (i + 1, outcome["refreshes"], e))
            if boards is None:
                listed["no area"] += 1
            elif boards in WHOLE_LISTINGS:
                listed[WHOLE_LISTINGS[boards]] += 1
            else:
                door.fail("start %d, after %d refreshes: a listing of neither bulletin whole: %s"
                          % (i + 1, outcome["refreshes"], [b.decode() for b in boards] or "no board"))
    finally:
        stop.set()
        refresher.join()
    if outcome["failure"]:
        door.fail(outcome["failure"])
    took = time.monotonic() - started
    # Door starts that took the pair while an acindex run was under way (its switch among them).
    during = sum(1 for a, b in starts if any(s < b and a < e for s, e in outcome["runs"]))
    door.report("refresh", [("door starts", count), ("acindex runs meanwhile", outcome["refreshes"]),
                            ("starts while acindex ran", during),
                            ("listed Alpha's", listed["Alpha"]), ("Bravo's", listed["Bravo"]),
                            ("found no area", listed["no area"]), ("seconds", "%.1f" % took),
                            ("per start", "%.2f s" % (took / count))])


# --- Fuzz targets --------------------------------------------------------------------------------

def case_fuzz(work, seconds):
    if shutil.which("clang++") is None:
        print("fuzz: skipped, no clang++")
        return
    build = os.environ.get("ACDOOR_FUZZ_BUILD", os.path.join(door.BUILD, "fuzz-clang"))
    jobs = os.environ.get("JOBS", "2")
    for step in (["cmake", "-S", os.path.join(door.SOURCE, "fuzz"), "-B", build, "-DCMAKE_CXX_COMPILER=clang++"],
                 ["cmake", "--build", build, "-j", jobs]):
        done = subprocess.run(step, capture_output=True, text=True)
        if done.returncode != 0:
            door.fail("%s failed:\n%s%s" % (" ".join(step), done.stdout[-3000:], done.stderr[-3000:]))
    figures = []
    for target in sorted(os.listdir(build)):
        if not target.endswith("_fuzz"):
            continue
        name = target[:-len("_fuzz")]
        corpus = os.path.join(work, "corpus-" + name)
        os.makedirs(corpus)
        seeds = os.path.join(door.SOURCE, "fuzz", "corpus", name)
        done = subprocess.run([os.path.join(build, target), "-max_total_time=%d" % seconds, "-print_final_stats=1",
                               corpus, seeds], capture_output=True, text=True, timeout=seconds + 120)
        if done.returncode != 0:
            door.fail("%s found a fault:\n%s" % (target, done.stderr[-4000:]))
        runs = [line.split(":")[-1].strip() for line in done.stderr.splitlines() if line.startswith("stat::number_of_executed_units")]
        figures.append((name, "%s runs in %d s" % (runs[0] if runs else "?", seconds)))
    door.report("fuzz", figures)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__ if __doc__ else "usage: battery.py CASE ARGUMENT")
    case, argument = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="acdoor-reliability-%s-" % case, dir=os.environ.get("TMPDIR", "/tmp"))
    try:
        if case == "cuts":
            case_cuts(work, argument)
        elif case == "stall":
            case_stall(work, argument)
        elif case == "slow":
            case_slow(work, argument)
        elif case == "kills":
            case_kills(work, argument)
        elif case == "cycles":
            case_cycles(work, int(argument))
        elif case == "nodes":
            case_nodes(work, int(argument))
        elif case == "fuzz":
            case_fuzz(work, int(argument))
        elif case == "refresh":
            case_refresh(work, int(argument))
        else:
            sys.exit("unknown case %s" % case)
    except door.Failure as e:
        print("FAIL (%s %s): %s" % (case, argument, e))
        sys.exit(1)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
