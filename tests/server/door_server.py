#!/usr/bin/env python3
"""The door server end to end: acdoor-server with the built acdoor, callers on 127.0.0.1.

    door_server.py CASE [COUNT]

Cases:
  calls      whole calls over RLogin on several nodes at once (the names and terminal types
             arrive, the secret first or second), a telnet caller, a caller who hangs up
  refusals   a wrong secret, an unlisted address, a slow handshake, no handshake at all:
             one line, one log line each, and no door starts; the secret is nowhere shown
  pool       a full pool turns callers away with the message and takes them again; the
             per-address limit
  signals    SIGHUP reads the settings again and keeps every call; SIGTERM during the calls
             ends them all in order within 10 s, caller logs whole
  proxy      PROXY headers (versions 1 and 2): trusted source taken, untrusted and malformed
             refused
  load N     N callers at once on a pool of N, each a search and a non-stop listing: every
             call completes and sees only its own output; echo times and memory printed
  cycles N   N connect/disconnect cycles: no descriptor or process left behind
  guide      the guide's config file, its --status command, a call through a balancer's header
  haproxy    the guide's HAProxy front end (Debian's haproxy) before two servers
Each prints "ok: ..." lines and ends 0, or prints the failure and ends 1.
"""
import concurrent.futures
import multiprocessing
import os
import re
import signal
import statistics
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from door_server_lib import (Caller, Failure, Server, door_dir, rlogin, scratch, stop_all,  # noqa: E402
                             wait_until, whole_call)
import shutil  # noqa: E402
import socket  # noqa: E402
import subprocess  # noqa: E402

from door_server_lib import SERVER, SOURCE  # noqa: E402

SECRET = "dq7-Lantern-41"
BUSY = b"All nodes are busy, try again later\r\n"


def peer_options(*extra):
    return ["--peer", "bbs1,127.0.0.1,127.0.0.3,%s" % SECRET] + list(extra)


def no_door_started(server, what):
    calls = server.log_lines("call ")
    if calls or server.busy() != 0:
        raise Failure("%s: a door started: %s" % (what, server.log_text()))


def urgent_byte(c):
    try:
        return c.sock.recv(1, socket.MSG_OOB | socket.MSG_DONTWAIT)
    except (BlockingIOError, OSError):
        return None


def case_calls(work):
    server = Server(work, *peer_options())
    # (caller name, terminal, secret first): each on its own node, all at once.
    table = [("John Caller", "ansi-bbs/38400", False), ("Ada Byron", "xterm-256color/38400", False),
             ("Sam Sysop", "syncterm/115200", True)]
    callers = [rlogin(server.rlogin_port, name, SECRET, terminal, password_first=first)
               for name, terminal, first in table]
    for c in callers:
        c.wait_for("Enter your choice")
        if not c.received.startswith(b"\0"):
            raise Failure("the handshake's NUL did not come first: %r" % c.received[:20])
    status = server.status()
    for name, terminal, _ in table:
        if 'caller="%s" terminal="%s"' % (name, terminal.split("/")[0]) not in status:
            raise Failure("the status lacks %s on %s: %s" % (name, terminal, status))
    with concurrent.futures.ThreadPoolExecutor(len(callers)) as pool:
        outputs = list(pool.map(whole_call, callers))
    for (name, terminal, _), out in zip(table, outputs):
        # A Unicode terminal gets the cursor homed after each clear, a BBS terminal does not.
        homed = b"\x1b[2J\x1b[H" in out
        if homed != terminal.startswith("xterm"):
            raise Failure("%s on %s: served as the wrong kind of terminal" % (name, terminal))
        if out.count(b"(212) ") < 9:
            raise Failure("%s: the listing of 212 is not whole" % name)
    lines = server.wait_log("call ", len(table))
    nodes = sorted(l.split("node=")[1].split()[0] for l in lines)
    if nodes != ["1", "2", "3"]:
        raise Failure("the calls did not each have a node of their own: %s" % lines)
    for name, _, _ in table:
        if not any('caller="%s"' % name in l and 'end="door exit 0"' in l for l in lines):
            raise Failure("no log line of %s's orderly call: %s" % (name, lines))
    print("ok: three RLogin calls at once on nodes 1-3, names and terminal types as sent")

    # A direct caller on the telnet port, and a caller who hangs up: the caller log names him.
    direct = Caller(server.telnet_port)
    direct.wait_for(b"\xff\xfd\x18")  # the door asks the terminal type
    direct.wait_for("Enter your choice")
    direct.send("q\r")
    direct.wait_closed()
    server.wait_log("call node=1 peer=telnet")
    # The server asks for the window size (the urgent 0x80); the client's answer, a window-size
    # message, never reaches the door as keys: H right after it still calls the help.
    gone = rlogin(server.rlogin_port, "Hung Up Harry", SECRET)
    urgent = wait_until(10, lambda: urgent_byte(gone), "the urgent byte")  # read before the mark
    if urgent != b"\x80":
        raise Failure("the urgent byte is %r, not 0x80" % urgent)
    gone.wait_for("Enter your choice")
    mark = len(gone.received)
    gone.send(b"\xff\xffss" + struct.pack(">HHHH", 25, 80, 640, 400) + b"h\r")
    gone.wait_for("How to use", since=mark)
    gone.close()
    server.wait_log("call ", len(table) + 2)
    log = wait_until(20, lambda: "Hung Up Harry" in (work / "door/logs/caller1.log").read_text(errors="replace"),
                     "the caller's name in the node's caller log")
    print("ok: a telnet caller; a window-size message is no keys; a caller who hangs up is in node 1's "
          "caller log by name")
    if server.stop() != 0:
        raise Failure("the server's exit code is not 0")


def case_refusals(work):
    server = Server(work, *peer_options())
    table = [
        # (what, source address, bytes sent, line expected back, log reason)
        ("wrong secret", "127.0.0.1", b"\0John\0not-the-secret\0ansi/38400\0", b"access refused", "wrong secret"),
        ("unlisted address", "127.0.0.2", b"\0John\0" + SECRET.encode() + b"\0ansi/38400\0",
         b"only from the BBSes it lists", "not a listed peer"),
        ("no NUL first", "127.0.0.1", b"John\0" + SECRET.encode() + b"\0ansi\0", b"not an RLogin handshake",
         "not an RLogin handshake"),
        ("no caller name", "127.0.0.1", b"\0\r\n\0" + SECRET.encode() + b"\0ansi\0", b"No caller name",
         "no caller name"),
    ]
    for what, source, data, line, reason in table:
        c = Caller(server.rlogin_port, source)
        c.send(data)
        out = c.wait_closed(15)
        if line not in out or out.startswith(b"\0"):
            raise Failure("%s: got %r" % (what, out))
        server.wait_log("refused from=%s port=rlogin reason=\"%s" % (source, reason))
        print("ok: %s refused with one line" % what)
    # A handshake cut short, and none at all: closed after 10 s.
    slow = Caller(server.rlogin_port)
    slow.send(b"\0John\0" + SECRET.encode()[:4])
    silent = Caller(server.rlogin_port)
    started = time.monotonic()
    slow.wait_closed(20)
    silent.wait_closed(20)
    took = time.monotonic() - started
    if took < 9:
        raise Failure("a slow handshake was closed after %.1f s, before its 10 s" % took)
    server.wait_log("refused from=127.0.0.1 port=rlogin reason=\"no handshake within 10 s", 2)
    print("ok: a slow handshake and a silent one closed after %.1f s" % took)
    no_door_started(server, "refusals")
    shown = server.log_text() + server.status() + open("/proc/%d/cmdline" % server.process.pid, "rb").read().decode()
    if SECRET in shown or "not-the-secret" in shown:
        raise Failure("a secret is in the log, the status or the command line")
    print("ok: no door started; no secret in the log, the status or ps")
    server.stop()


def case_pool(work):
    server = Server(work, *peer_options("--nodes", "2", "--per-address", "3"))
    a = rlogin(server.rlogin_port, "First", SECRET)
    b = rlogin(server.rlogin_port, "Second", SECRET)
    a.wait_for("Enter your choice")
    b.wait_for("Enter your choice")
    turned = rlogin(server.rlogin_port, "Third", SECRET, source="127.0.0.3")
    out = turned.wait_closed(15)
    if out != b"\0" + BUSY:
        raise Failure("a caller to a full pool got %r" % out)
    direct = Caller(server.telnet_port, "127.0.0.3")
    if direct.wait_closed(15) != BUSY:
        raise Failure("a telnet caller to a full pool got %r" % direct.received)
    server.wait_log("refused from=127.0.0.3 port=rlogin reason=\"all nodes busy", 1)
    print("ok: a full pool turns RLogin and telnet callers away with the line")
    a.send("q\r")
    a.wait_closed()
    server.wait_log("call node=1")
    again = rlogin(server.rlogin_port, "Third", SECRET, source="127.0.0.3")
    again.wait_for("Enter your choice")
    print("ok: the node is free again once its door has ended")
    # Per address: 127.0.0.1 holds one call; with two more connections it is at its limit.
    held = [Caller(server.rlogin_port) for _ in range(2)]
    wait_until(10, lambda: server.log_lines("started"), "the server")
    over = Caller(server.rlogin_port)
    if b"Too many connections from your address" not in over.wait_closed(15):
        raise Failure("a fourth connection from one address got %r" % over.received)
    server.wait_log("refused from=127.0.0.1 port=rlogin reason=\"more than 3 connections")
    for c in held:
        c.close()
    for c in (b, again):
        c.send("q\r")
        c.wait_closed()
    print("ok: the per-address limit refuses the connection beyond it")
    server.stop()


def case_signals(work, count=10):
    config = work / "server.conf"
    config.write_text("# the test's peers\npeer = bbs1,127.0.0.1,%s\nnodes = %d\nper-address = %d\n"
                      % (SECRET, count, count + 2))
    config.chmod(0o600)
    server = Server(work, config=config)
    callers = [rlogin(server.rlogin_port, "Caller %d" % i, SECRET) for i in range(count)]
    for c in callers:
        c.wait_for("Enter your choice")
    # SIGHUP with a second peer in the file: every call goes on, and the new peer is taken.
    config.write_text(config.read_text() + "peer = bbs2,127.0.0.3,other-%s\n" % SECRET)
    config.chmod(0o644)
    server.signal(signal.SIGHUP)
    server.wait_log("settings read again")
    if not server.log_lines("warning: %s holds the peers' secrets" % config):
        raise Failure("no warning about a config file others may read: %s" % server.log_text())
    for c in callers:
        mark = len(c.received)
        c.send("h\r")
        c.wait_for("How to use", since=mark)
        c.send("\r")
        c.wait_for("Enter your choice", since=mark)
    newcomer = rlogin(server.rlogin_port, "New Peer", "other-" + SECRET, source="127.0.0.3")
    out = newcomer.wait_closed(15)
    if BUSY not in out:
        raise Failure("the second peer after SIGHUP got %r" % out)
    print("ok: SIGHUP read the settings again; %d calls went on, the new peer is known" % count)
    started = time.monotonic()
    server.signal(signal.SIGTERM)
    for c in callers:
        c.wait_closed(12)
    code = server.stop(12)
    took = time.monotonic() - started
    if code != 0 or took > 12:
        raise Failure("SIGTERM: exit code %s after %.1f s" % (code, took))
    lines = server.log_lines("call ")
    ended = [l for l in lines if 'end="hung up by the server (door exit 0)"' in l]
    if len(ended) != count:
        raise Failure("not every call ended in order: %s" % "\n".join(lines))
    logs = "".join(p.read_text(errors="replace") for p in (work / "door/logs").iterdir())
    for i in range(count):
        if "Caller %d Off Abnormally" % i not in logs:
            raise Failure("caller %d's log entry is not whole" % i)
    if logs.count("*" * 62) != count:
        raise Failure("the caller logs do not close every entry: %r" % logs[-500:])
    print("ok: SIGTERM ended %d calls in order in %.1f s; the caller logs are whole" % (count, took))


def proxy_v1(source, port=40000):
    return ("PROXY TCP4 %s 127.0.0.1 %d 2513\r\n" % (source, port)).encode()


def proxy_v2(source, port=40000, version=0x21):
    a = bytes(int(x) for x in source.split("."))
    return (b"\r\n\r\n\0\r\nQUIT\n" + bytes([version, 0x11]) + struct.pack(">H", 12) + a +
            bytes([127, 0, 0, 1]) + struct.pack(">HH", port, 2513))


def case_proxy(work):
    # 127.0.0.2 is the balancer; 192.0.2.10 stands for its caller (a documentation address:
    # only ever a text in the header).
    server = Server(work, "--proxy-from", "127.0.0.2", "--peer", "far,192.0.2.10,%s" % SECRET,
                    "--peer", "near,127.0.0.1,%s" % SECRET)
    handshake = b"\0Proxied Pat\0" + SECRET.encode() + b"\0ansi\0"
    taken = [("version 1", proxy_v1("192.0.2.10")), ("version 2", proxy_v2("192.0.2.10"))]
    for what, header in taken:
        c = Caller(server.rlogin_port, "127.0.0.2")
        c.send(header + handshake)
        c.wait_for("Enter your choice")
        c.send("q\r")
        c.wait_closed()
        line = server.wait_log("call ", len(server.log_lines("call ")) + 1)[-1]
        if "peer=far from=192.0.2.10 " not in line:
            raise Failure("%s: the call is not the caller's address: %s" % (what, line))
        print("ok: a PROXY header %s from the trusted balancer gives the caller's address" % what)
    c = Caller(server.telnet_port, "127.0.0.2")
    c.send(proxy_v1("192.0.2.10"))
    c.wait_for("Enter your choice")
    c.close()
    server.wait_log("call node=1 peer=telnet from=192.0.2.10 ")
    print("ok: a PROXY header before a telnet caller")
    refused = [
        # (what, source, bytes, log reason)
        ("untrusted version 1", "127.0.0.1", proxy_v1("192.0.2.10") + handshake,
         "PROXY header from an untrusted address"),
        ("untrusted version 2", "127.0.0.1", proxy_v2("192.0.2.10") + handshake,
         "PROXY header from an untrusted address"),
        ("malformed version 1", "127.0.0.2", b"PROXY TCP4 192.0.2.10 nowhere 1 2\r\n" + handshake,
         "malformed PROXY header"),
        ("malformed version 2", "127.0.0.2", proxy_v2("192.0.2.10", version=0x31) + handshake,
         "malformed PROXY header"),
        ("no header from the balancer", "127.0.0.2", handshake, "malformed PROXY header"),
        ("a caller's address no peer has", "127.0.0.2", proxy_v1("192.0.2.99") + handshake, "not a listed peer"),
    ]
    calls = len(server.log_lines("call "))
    for what, source, data, reason in refused:
        seen = len(server.log_lines("refused from="))
        c = Caller(server.rlogin_port, source)
        c.send(data)
        out = c.wait_closed(15)
        if not out or out.startswith(b"\0"):
            raise Failure("%s: got %r" % (what, out))
        if reason not in server.wait_log("refused from=", seen + 1)[seen]:
            raise Failure("%s: no log line saying %s: %s" % (what, reason, server.log_text()))
        print("ok: %s refused" % what)
    if len(server.log_lines("call ")) != calls:
        raise Failure("a refused PROXY connection started a door")
    server.stop()


def rss_kb(pid):
    for line in open("/proc/%d/status" % pid):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


def echo_times(c, word, rounds):
    """Seconds from each key of `word` sent to its echo at the main menu's prompt, the word then
    rubbed out again, `rounds` times."""
    times = []
    for _ in range(rounds):
        for key in word:
            mark = len(c.received)
            started = time.monotonic()
            c.send(key)
            c.wait_for(key, since=mark)
            times.append(time.monotonic() - started)
        mark = len(c.received)
        c.send("\b" * len(word))
        wait_until(30, lambda: c.pump(0.2) and c.received[mark:].count(b"\b") >= len(word) or
                   c.received[mark:].count(b"\b") >= len(word), "the word rubbed out")
    return times


def p99(values):
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * 0.99))]


def case_load(work, count=50):
    server = Server(work, *peer_options("--nodes", str(count), "--per-address", str(count)))
    one = rlogin(server.rlogin_port, "Lone Caller", SECRET)
    one.wait_for("Enter your choice")
    alone = echo_times(one, "XQ", 50)
    one.send("q\r")
    one.wait_closed()
    server.wait_log("call ")

    # A process for each caller, so that the callers' own scheduling stays out of the echo times;
    # they all reach the main menu before any of them goes on.
    barrier = multiprocessing.Barrier(count + 1)
    results = multiprocessing.Queue()

    def call(i):
        # Each caller types a word of its own: its output holds its own word and no other's.
        word = "XQ%03d" % i
        c = rlogin(server.rlogin_port, "Caller %d" % i, SECRET)
        c.wait_for("Enter your choice", seconds=120)
        barrier.wait(180)
        times = echo_times(c, word, 4)
        mark = len(c.received)
        c.send("s\r")
        c.wait_for("search for", since=mark, seconds=60)
        mark = len(c.received)
        c.send("212\r")
        c.wait_for("More:", since=mark, seconds=60)
        c.send("ns\r")
        c.wait_for("Press (Enter) to continue", since=mark, seconds=120)
        listing = c.received[mark:]
        c.send("\r")
        c.wait_for("Enter your choice", since=mark, seconds=60)
        if listing.count(b"(212) ") < 9:
            raise Failure("caller %d: the listing of 212 is not whole" % i)
        words = set(re.findall(rb"XQ\d\d\d", c.received))
        if words != {word.encode()}:
            raise Failure("caller %d saw another's output: %s" % (i, sorted(words)))
        c.send("q\r")
        c.wait_closed(60)
        return times


    def run(i):
        try:
            results.put((i, call(i)))
        except Exception as failure:  # noqa: BLE001 - handed to the parent as text
            results.put((i, "caller %d: %s" % (i, failure)))

    started = time.monotonic()
    processes = [multiprocessing.Process(target=run, args=(i,), daemon=True) for i in range(count)]
    for p in processes:
        p.start()
    barrier.wait(180)
    doors = [int(l.split("pid=")[1]) for l in server.status().splitlines() if " busy since " in l]
    door_kb = statistics.mean(rss_kb(p) for p in doors) if doors else 0
    server_kb = rss_kb(server.process.pid)
    loaded = []
    for _ in range(count):
        i, outcome = results.get(timeout=300)
        if isinstance(outcome, str):
            raise Failure(outcome)
        loaded += outcome
    for p in processes:
        p.join(30)
    took = time.monotonic() - started
    lines = server.wait_log("call ", count + 1, seconds=60)
    if sum('end="door exit 0"' in l for l in lines) != count + 1:
        raise Failure("not every call ended with exit 0: %s" % "\n".join(lines))
    ratio = p99(loaded) / max(p99(alone), 1e-4)
    print("ok: %d callers at once, every call whole in %.1f s; echo p99 %.1f ms alone, %.1f ms under load "
          "(%.1f times); memory %d KiB a door, %d KiB the server"
          % (count, took, p99(alone) * 1000, p99(loaded) * 1000, ratio, door_kb, server_kb))
    server.stop()


def open_descriptors(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def children(pid):
    try:
        return open("/proc/%d/task/%d/children" % (pid, pid)).read().split()
    except FileNotFoundError:
        return []


def case_cycles(work, count=200):
    server = Server(work, *peer_options("--nodes", "4"))
    before = open_descriptors(server.process.pid)
    started = time.monotonic()
    for i in range(count):
        c = rlogin(server.rlogin_port, "Cycle %d" % i, SECRET)
        c.wait_for(b"\0", 30)
        if i % 2:
            c.wait_for("Enter your choice", 60)
        c.close()
        # The node comes free for the next one: at most four in flight.
        if i % 4 == 3:
            server.wait_log("call ", i + 1, seconds=60)
    server.wait_log("call ", count, seconds=60)
    wait_until(30, lambda: not children(server.process.pid), "every door gone")
    after = open_descriptors(server.process.pid)
    if after != before:
        raise Failure("descriptors before %d, after %d cycles %d" % (before, count, after))
    print("ok: %d connect/disconnect cycles in %.1f s; the server holds %d descriptors as before, no child left"
          % (count, time.monotonic() - started, after))
    server.stop()


def guide_block(after, language):
    """The first fenced block in `language` after the line that starts with `after`, from the guide."""
    text = (SOURCE / "docs/hosts/door-server.md").read_text()
    rest = text[text.index(after):]
    start = rest.index("```" + language + "\n") + len(language) + 4
    return rest[start:rest.index("```", start)]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def case_guide(work):
    """The guide's config file as it stands (its paths and addresses on this machine), a call from
    its first board through a trusted balancer's header, and its --status command."""
    conf = guide_block("Then write `/etc/acdoor/server.conf`", "ini")
    conf = conf.replace("/srv/acdoor", str(work / "door")).replace("0.0.0.0:2513", "127.0.0.1:0")
    conf = conf.replace("0.0.0.0:2323", "127.0.0.1:0") + "proxy-from = 127.0.0.2\n"
    secret = re.search(r"^peer = harbor,192\.0\.2\.10,(\S+)$", conf, re.M).group(1)
    config = work / "server.conf"
    config.write_text(conf)
    config.chmod(0o600)
    server = Server(work, config=config, telnet=False)
    if server.log_lines("warning"):
        raise Failure("warnings for the guide's config: %s" % server.log_text())
    c = Caller(server.rlogin_port, "127.0.0.2")
    c.send(proxy_v1("192.0.2.10") + b"\0Guide Reader\0" + secret.encode() + b"\0syncterm\0")
    c.wait_for("Enter your choice")
    drop = (server.nodes / "node1/DOOR32.SYS").read_bytes().split(b"\r\n")
    if drop[5] != b"Guide Reader" or drop[8] != b"45" or drop[10] != b"1":
        raise Failure("the node's DOOR32.SYS: %r" % drop)
    command = guide_block("The unit `acdoor-server.service`", "sh").splitlines()[-1].split()
    command[0] = str(SERVER)
    command[-1] = str(server.nodes)
    shown = subprocess.run(command, capture_output=True, text=True, timeout=30)
    if shown.returncode != 0 or "node 1 busy" not in shown.stdout or "peer=harbor from=192.0.2.10" not in shown.stdout:
        raise Failure("--status: %s %s" % (shown.stdout, shown.stderr))
    c.send("q\r")
    c.wait_closed()
    server.wait_log("call node=1 peer=harbor from=192.0.2.10 caller=\"Guide Reader\"")
    server.stop()
    gone = subprocess.run(command, capture_output=True, text=True, timeout=30)
    if gone.returncode != 1 or "no server runs" not in gone.stderr:
        raise Failure("--status without a server: %s %s" % (gone.returncode, gone.stderr))
    print("ok: the guide's config file and --status, a call from its first board through a balancer")


def case_haproxy(work):
    """The guide's HAProxy front end (Debian's haproxy) before two servers: the callers' own
    addresses reach each server, and the calls spread over both."""
    haproxy = shutil.which("haproxy") or "/usr/sbin/haproxy"
    servers = []
    for i in (1, 2):
        d = work / ("server%d" % i)
        d.mkdir()
        shutil.copytree(work / "door", d / "door")
        config = d / "server.conf"
        config.write_text(guide_block("Each server trusts the balancer's address", "ini") +
                          "peer = callers,127.0.0.5,127.0.0.6,%s\n" % SECRET)
        config.chmod(0o600)
        servers.append(Server(d, config=config, telnet=False))
    front = free_port()
    cfg = guide_block("HAProxy's front end for the RLogin port", "haproxy")
    cfg = cfg.replace("0.0.0.0:2513", "127.0.0.1:%d" % front)
    cfg = cfg.replace("127.0.0.1:2514", "127.0.0.1:%d" % servers[0].rlogin_port)
    cfg = cfg.replace("127.0.0.1:2515", "127.0.0.1:%d" % servers[1].rlogin_port)
    (work / "haproxy.cfg").write_text(cfg)
    balancer = subprocess.Popen([haproxy, "-db", "-f", str(work / "haproxy.cfg")], stdin=subprocess.DEVNULL,
                                stdout=open(work / "haproxy.log", "wb"), stderr=subprocess.STDOUT)
    try:
        def listening():
            try:
                socket.create_connection(("127.0.0.1", front), 1).close()
                return True
            except OSError:
                if balancer.poll() is not None:
                    raise Failure("haproxy ended: %s" % (work / "haproxy.log").read_text())
                return False
        wait_until(30, listening, "haproxy's front end")
        callers = []
        for i in range(4):
            source = "127.0.0.5" if i % 2 == 0 else "127.0.0.6"
            c = rlogin(front, "Balanced %d" % i, SECRET, source=source)
            c.wait_for("Enter your choice")
            callers.append(c)
        for c in callers:
            c.send("q\r")
            c.wait_closed()
        per_server = [s.wait_log("call ", 1) for s in servers]
        lines = [l for s in servers for l in s.log_lines("call ")]
        wait_until(30, lambda: sum(len(s.log_lines("call ")) for s in servers) == 4, "four calls logged")
        lines = [l for s in servers for l in s.log_lines("call ")]
        if not all(("from=127.0.0.5 " in l) != ("from=127.0.0.6 " in l) for l in lines):
            raise Failure("a call without its caller's own address: %s" % lines)
        if any(s.log_lines("refused") for s in servers):
            raise Failure("a refusal behind the balancer: %s" % [s.log_text() for s in servers])
        print("ok: HAProxy before two servers: calls %d and %d, each with its caller's own address"
              % tuple(len(p) and len(s.log_lines("call ")) for p, s in zip(per_server, servers)))
    finally:
        balancer.terminate()
        balancer.wait(30)
        for s in servers:
            s.stop()


CASES = {"guide": case_guide, "haproxy": case_haproxy, "calls": case_calls, "refusals": case_refusals, "pool": case_pool, "signals": case_signals,
         "proxy": case_proxy, "load": case_load, "cycles": case_cycles}


def main(argv):
    case = CASES[argv[1]]
    work = scratch(argv[1])
    try:
        door_dir(work)
        case(work, *[int(a) for a in argv[2:]])
    except Exception as failure:  # noqa: BLE001 - every failure is reported with the server's log
        print("FAIL (%s): %s: %s" % (argv[1], type(failure).__name__, failure))
        for name in ("server.log", "server.err"):
            if (work / name).exists():
                print("--- %s\n%s" % (name, (work / name).read_text(errors="replace")[-4000:]))
        return 1
    finally:
        # A failed case leaves no server behind (its doors end with it: their hang-up signal).
        stop_all()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
