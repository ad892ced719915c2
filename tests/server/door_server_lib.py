"""What the door server's tests share: a door directory, a server run, RLogin and telnet callers.

Every address is on the loopback; every wait is bounded and fails with what was seen.
"""
import os
import pathlib
import shutil
import signal
import socket
import subprocess
import tempfile
import time

SOURCE = pathlib.Path(os.environ["ACDOOR_SOURCE"])
BUILD = pathlib.Path(os.environ["ACDOOR_BUILD"])
SERVER = BUILD / "acdoor-server"
DOOR = BUILD / "acdoor"
ACINDEX = BUILD / "acindex"


class Failure(Exception):
    pass


def wait_until(seconds, condition, what):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise Failure("no %s within %s s" % (what, seconds))


def scratch(name):
    root = os.environ.get("TMPDIR", "/tmp")
    work = pathlib.Path(tempfile.mkdtemp(prefix="acdoor-server-%s-" % name, dir=root))
    # The doors' console sockets in a directory of this run's own, not beside other runs' nodes.
    run = work / ".run"
    run.mkdir(mode=0o700)
    os.environ["XDG_RUNTIME_DIR"] = str(run)
    return work


def door_dir(work):
    """A door directory as acdoor-init makes one: the sample, indexed, with logs/."""
    d = work / "door"
    shutil.copytree(SOURCE / "sample", d)
    for f in d.iterdir():
        f.chmod(0o644)
    (d / "logs").mkdir(mode=0o750)
    subprocess.run([str(ACINDEX)], input=b"BLT1\npcblist.txt\n", cwd=d, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    return d


STARTED = []  # every server a case started: stop_all ends those still running


def stop_all():
    for server in STARTED:
        if server.process.poll() is None:
            server.process.kill()
            server.process.wait()


class Server:
    """acdoor-server on 127.0.0.1 ports of its own choice (port 0), its log in work/server.log."""

    def __init__(self, work, *options, config=None, telnet=True):
        self.work = work
        self.nodes = work / "nodes"
        self.log = work / "server.log"
        args = [str(SERVER), "--door-dir", str(work / "door"), "--node-dir", str(self.nodes),
                "--log", str(self.log), "--listen", "127.0.0.1:0"]
        if telnet:
            args += ["--telnet", "127.0.0.1:0"]
        if config:
            args += ["--config", str(config)]
        args += list(options)
        self.process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=open(work / "server.err", "wb"))
        STARTED.append(self)
        status = wait_until(30, lambda: self.listening(), "listening ports in the status")
        self.rlogin_port = status.get("rlogin")
        self.telnet_port = status.get("telnet")

    def listening(self):
        if self.process.poll() is not None:
            raise Failure("the server ended with %s: %s %s" % (
                self.process.returncode, (self.work / "server.err").read_text(), self.log_text()))
        try:
            text = (self.nodes / "status").read_text()
        except FileNotFoundError:
            return None
        ports = {}
        for line in text.splitlines():
            if line.startswith("listening: "):
                kind, where = line.split()[1:3]
                ports[kind] = int(where.rsplit(":", 1)[1])
        return ports or None

    def status(self):
        return (self.nodes / "status").read_text()

    def busy(self):
        for line in self.status().splitlines():
            if line.startswith("nodes: "):
                return int(line.split()[1])
        return -1

    def log_text(self):
        try:
            return self.log.read_text()
        except FileNotFoundError:
            return ""

    def log_lines(self, start):
        return [l for l in self.log_text().splitlines() if l.split(" ", 1)[-1].startswith(start)]

    def wait_log(self, start, count=1, seconds=30):
        return wait_until(seconds, lambda: len(self.log_lines(start)) >= count and self.log_lines(start),
                          "%d log lines starting \"%s\" (log: %s)" % (count, start, self.log_text()[-3000:]))

    def signal(self, sig):
        self.process.send_signal(sig)

    def stop(self, seconds=30):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(seconds)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise Failure("the server did not end within %s s of SIGTERM" % seconds)


class Caller:
    """A caller's connection: bytes received gathered, texts awaited with a bound."""

    def __init__(self, port, source="127.0.0.1", connect_timeout=10):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.sock.bind((source, 0))
        self.sock.settimeout(connect_timeout)
        self.sock.connect(("127.0.0.1", port))
        self.sock.settimeout(None)
        self.received = b""
        self.closed = False

    def send(self, data):
        if isinstance(data, str):
            data = data.encode("latin-1")
        self.sock.sendall(data)

    def pump(self, timeout):
        """Reads what comes within `timeout` seconds (at most one read); False once closed."""
        if self.closed:
            return False
        self.sock.settimeout(timeout)
        try:
            data = self.sock.recv(65536)
        except socket.timeout:
            return True
        except (ConnectionResetError, BrokenPipeError):
            data = b""
        finally:
            self.sock.settimeout(None)
        if not data:
            self.closed = True
            return False
        self.received += data
        return True

    def wait_for(self, text, seconds=30, since=0):
        if isinstance(text, str):
            text = text.encode("latin-1")
        end = time.monotonic() + seconds
        while text not in self.received[since:]:
            left = end - time.monotonic()
            if left <= 0 or not self.pump(min(left, 0.5)) and text not in self.received[since:]:
                raise Failure("no %r within %s s; got %r" % (text, seconds, self.received[-600:]))
        return self.received.index(text, since) + len(text)

    def wait_closed(self, seconds=30):
        end = time.monotonic() + seconds
        while not self.closed:
            if time.monotonic() > end:
                raise Failure("the connection stayed open %s s; got %r" % (seconds, self.received[-300:]))
            self.pump(0.5)
        return self.received

    def close(self):
        self.sock.close()


def rlogin(port, caller, secret, terminal="ansi-bbs/38400", source="127.0.0.1", password_first=False):
    c = Caller(port, source)
    first, second = (secret, caller) if password_first else (caller, secret)
    c.send(b"\0" + first.encode() + b"\0" + second.encode() + b"\0" + terminal.encode() + b"\0")
    return c


def whole_call(c, area="212"):
    """Banner, a search with its listing non-stop, quit; the call's bytes from its start."""
    c.wait_for("Enter your choice")
    mark = len(c.received)
    c.send("s\r")
    c.wait_for("Enter area code to search for", since=mark)
    mark = len(c.received)
    c.send(area + "\r")
    c.wait_for("More:", since=mark)
    mark = len(c.received)
    c.send("ns\r")
    c.wait_for("Press (Enter) to continue", since=mark, seconds=60)
    c.send("\r")
    c.wait_for("Enter your choice", since=mark, seconds=30)
    c.send("q\r")
    c.wait_for("Thank you for using")
    c.wait_closed(30)
    return c.received
