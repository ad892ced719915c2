# What the reliability cases share: a scratch node made from sample/, acdoor started on it with a
# scripted caller on a TCP connection of 127.0.0.1 handed over as fd:N, bounded waits, and the
# reading of the node's files after the call (whole, and telling one story).
#
# Environment: ACDOOR_SOURCE (the source tree), ACDOOR_BUILD (the build with acdoor and acindex).
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

SOURCE = os.environ.get("ACDOOR_SOURCE", os.path.abspath(os.path.join(os.path.dirname(__file__), "../../..")))
BUILD = os.environ.get("ACDOOR_BUILD", os.path.join(SOURCE, "build-test"))
DOOR = os.path.join(BUILD, "acdoor")
INDEXER = os.path.join(BUILD, "acindex")

# The sample caller logged on at 10:00 with 60 minutes; the clock starts five minutes later.
CLOCK = "2026-12-23T10:05:00"
RECORD = 2            # the caller's USERS record
RECORD_SIZE = 400


class Failure(Exception):
    pass


def fail(message):
    raise Failure(message)


def scratch(name):
    base = tempfile.mkdtemp(prefix="acdoor-%s-" % name, dir=os.environ.get("TMPDIR", "/tmp"))
    return base


# --- Nodes ---------------------------------------------------------------------------------------

def big_bulletin(boards):
    """The sample bulletin with an area 555 of `boards` made-up boards before the international part."""
    with open(os.path.join(SOURCE, "sample", "BLT1"), "rb") as f:
        text = f.read()
    lines = []
    for i in range(boards):
        lines.append(b"(555) Generated Board %05d         555-555-%04d  14.4k V.32bis   24 hrs\r\n" % (i, i % 10000))
        lines.append(b"      Sysop: Test Sysop %05d   Made up for the stalled-caller case\r\n" % i)
    lines.append(b"-" * 78 + b"\r\n")
    at = text.index(b"                  *** International")
    return text[:at] + b"".join(lines) + text[at:]


def make_node(directory, driver=False, boards=0):
    """A copy of sample/ indexed by acindex; line 1 of the door settings picks the serial path."""
    os.makedirs(directory, exist_ok=True)
    for name in os.listdir(os.path.join(SOURCE, "sample")):
        shutil.copy(os.path.join(SOURCE, "sample", name), os.path.join(directory, name))
    if boards:
        with open(os.path.join(directory, "BLT1"), "wb") as f:
            f.write(big_bulletin(boards))
    subprocess.run([INDEXER], input=b"BLT1\npcblist.txt\n", cwd=directory, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True, timeout=60)
    if driver:
        path = os.path.join(directory, "acdoor.cfg")
        with open(path, "rb") as f:
            lines = f.read().split(b"\n")
        lines[0] = b"Interrupt driver, local echo\r"
        with open(path, "wb") as f:
            f.write(b"\n".join(lines))
    return directory


def reset_node(directory):
    """PCBoard's files as the sample hands the caller over; the caller log emptied."""
    for name in ("PCBOARD.SYS", "USERS"):
        shutil.copy(os.path.join(SOURCE, "sample", name), os.path.join(directory, name))
    for name in ("CALLER", "PCBOARD.$$$"):
        path = os.path.join(directory, name)
        if os.path.exists(path):
            os.remove(path)


# --- The door and its caller ---------------------------------------------------------------------

class Call:
    """acdoor on `node` with a caller on a TCP connection of 127.0.0.1."""

    def __init__(self, node, clock=CLOCK, env=None, rcvbuf=None, wrapper=None, stdout=None, system_dir="C:\\",
                 sndbuf=None, segment=None):
        # rcvbuf: the caller's receive buffer, and the door's send buffer unless sndbuf says
        # otherwise, are kept this small (no growing with the kernel's tuning), so that a caller
        # who stops reading stalls the line soon, as a dead connection does.
        # segment: the caller's largest TCP segment. Loopback's is 64 KB, and a receiver reopens
        # its window only after about that much is read (at 300 bytes a second, after 218 s of
        # reading that the door cannot see); with a network path's (1460 on Ethernet) and a small
        # window it reopens after a few kilobytes, as it does for a caller across a network.
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        self.caller = socket.socket()
        if rcvbuf:
            self.caller.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
        if segment:
            self.caller.setsockopt(socket.IPPROTO_TCP, socket.TCP_MAXSEG, segment)
        self.caller.connect(listener.getsockname())
        door_side, _ = listener.accept()
        listener.close()
        if sndbuf or rcvbuf:
            door_side.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, sndbuf or rcvbuf)
        full_env = dict(os.environ)
        full_env.update({"MOS_CONSOLE": "none", "MOS_DRIVE_C": node, "MOS_COM1": "fd:%d" % door_side.fileno(),
                         "MOS_CLOCK": clock})
        full_env.pop("MOSDEBUG", None)
        # The node's console socket beside the node: no case meets another run's node 1.
        run = os.path.join(os.path.dirname(os.path.abspath(node)), ".run")
        os.makedirs(run, mode=0o700, exist_ok=True)
        full_env["XDG_RUNTIME_DIR"] = run
        full_env.update(env or {})
        command = (wrapper or []) + [DOOR, "acdoor.cfg", system_dir]
        self.node = node
        self.err = tempfile.TemporaryFile()
        self.process = subprocess.Popen(command, cwd=node, env=full_env, pass_fds=[door_side.fileno()],
                                        stdin=subprocess.DEVNULL, stdout=stdout or subprocess.DEVNULL,
                                        stderr=self.err)
        door_side.close()
        self.got = b""   # received since the last expect
        self.all = b""   # everything received
        self.last_read = time.monotonic()  # when the caller last received a byte
        self.caller.settimeout(0.2)

    @property
    def pid(self):
        return self.process.pid

    def read_some(self):
        return self._take(65536)

    def _take(self, count):
        """One read of at most `count` bytes (none when the timeout comes first); False when the
        door ended the call."""
        try:
            data = self.caller.recv(count)
        except socket.timeout:
            return True
        except OSError:
            return False
        if not data:
            return False
        self.got += data
        self.all += data
        self.last_read = time.monotonic()
        return True

    def read_slowly(self, rate, seconds):
        """Reads at `rate` bytes a second for `seconds`, a few bytes at a time, as far behind as the
        door is ahead; False when the door ended the call meanwhile."""
        started, before = time.monotonic(), len(self.all)
        self.caller.settimeout(0.05)
        try:
            while time.monotonic() - started < seconds:
                owed = int((time.monotonic() - started) * rate) - (len(self.all) - before)
                if owed <= 0:
                    time.sleep(0.05)
                    continue
                if not self._take(owed):
                    return False
            return True
        finally:
            self.caller.settimeout(0.2)

    def expect(self, text, seconds=20):
        """Reads until `text` has come since the last expect; fails after `seconds`."""
        deadline = time.monotonic() + seconds
        while text.encode() not in self.got:
            if time.monotonic() > deadline or not self.read_some():
                if text.encode() in self.got:
                    break
                fail("no %r from the door (last: %r)" % (text, self.got[-200:]))
        self.got = self.got[self.got.index(text.encode()) + len(text):]

    def send(self, text):
        self.caller.sendall(text.encode())

    def cut(self, reset=False):
        """The caller's connection ends: a FIN, or with `reset` an RST."""
        if reset:
            self.caller.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
        self.caller.close()

    def signal(self, number):
        self.process.send_signal(number)

    def wait(self, seconds):
        """Exit code, or a failure when the door is still running after `seconds`."""
        try:
            return self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            fail("the door did not end within %.1f s" % seconds)

    def stderr(self):
        self.err.seek(0)
        return self.err.read().decode(errors="replace")

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        try:
            self.caller.close()
        except OSError:
            pass
        self.err.close()


# --- The files after a call ----------------------------------------------------------------------

def sample_bytes(name):
    with open(os.path.join(SOURCE, "sample", name), "rb") as f:
        return f.read()


def read(node, name):
    path = os.path.join(node, name)
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read()


# What the end of a call puts into the files, in the order the door writes it.
END_STEPS = ["\"Carrier Lost ...\" logged", "\"Minutes Used\" logged", "log-off line logged", "asterisks logged",
             "USERS record updated", "PCBOARD.SYS logged off"]


def progress(node):
    """How many of END_STEPS the node's files show. A torn file, or files that show a later step
    without an earlier one, fail with what was found."""
    sys_before = sample_bytes("PCBOARD.SYS")
    users_before = sample_bytes("USERS")
    sys_now = read(node, "PCBOARD.SYS")
    users_now = read(node, "USERS")
    log = read(node, "CALLER") or b""
    if sys_now is None or len(sys_now) != len(sys_before):
        fail("PCBOARD.SYS torn: %r" % (None if sys_now is None else len(sys_now)))
    logged_off_image = sys_before[:9] + b" " * 119 + sys_before[128:]
    # Written back with the caller, only the minutes left (offset 109) may have changed.
    if sys_now != logged_off_image and (sys_now[:109] != sys_before[:109] or sys_now[111:] != sys_before[111:]):
        fail("PCBOARD.SYS neither the caller's nor logged off: %r" % sys_now)
    if users_now is None or len(users_now) != len(users_before):
        fail("USERS torn")
    if users_now[:RECORD_SIZE] != users_before[:RECORD_SIZE]:
        fail("another caller's USERS record changed")
    record = users_now[(RECORD - 1) * RECORD_SIZE:RECORD * RECORD_SIZE]
    if len(log) % 64 != 0 or any(log[i + 62:i + 64] != b"\r\n" for i in range(0, len(log), 64)):
        fail("caller log holds a torn entry: %r" % log)
    entries = [log[i:i + 62].rstrip() for i in range(0, len(log), 64)]
    shown = [
        any(e == b"      Carrier Lost ..." for e in entries),
        any(e.startswith(b"      Minutes Used: ") for e in entries),
        any(e.endswith(b" JOHN CALLER Off Abnormally") for e in entries),
        any(e == b"*" * 62 for e in entries),
        record[87:93] == b"261223" and record[93:98] == b"10:00",
        sys_now == logged_off_image,
    ]
    done = 0
    while done < len(shown) and shown[done]:
        done += 1
    if any(shown[done:]):
        fail("the files show %s without %s" % (END_STEPS[shown.index(True, done)], END_STEPS[done]))
    return done


def story(node):
    """'in' (the caller still in PCBOARD.SYS and nothing says they left), 'out' (logged off in
    PCBOARD.SYS, USERS and the caller log), or 'between: after ...' naming the last step made."""
    done = progress(node)
    if done == 0:
        return "in"
    if done == len(END_STEPS):
        return "out"
    return "between: after " + END_STEPS[done - 1]


def report(name, figures):
    """Prints the case's figures as `name: key value, ...`."""
    print("%s: %s" % (name, ", ".join("%s %s" % (k, v) for k, v in figures)))
    sys.stdout.flush()
