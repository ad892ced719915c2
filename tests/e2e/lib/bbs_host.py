#!/usr/bin/env python3
"""A small BBS host for the end-to-end runs: it takes one telnet caller on 127.0.0.1, does the
telnet side itself (character mode, commands taken out of the caller's bytes, 0xFF doubled on the
way back), writes the drop file and starts the door the way one kind of host does. Before it
starts the door it asks the caller's terminal type, as Synchronet and ENiGMA do at log-on, and
for a terminal that takes UTF-8 (xterm, linux, screen, tmux, ...) it turns the door's CP437 into
UTF-8 on the way to the caller where those hosts do (pty and connect modes; "caller terminal
NAME, utf8|cp437" to LOG):

  socket   DOOR32.SYS comm type 2 with the descriptor of a loopback socket the door inherits
           (Synchronet's socket doors); the caller's hang-up closes that socket.
  pty      the door on a pty as its standard input and output (Mystic, ENiGMA's stdio, WWIV's
           STDIO, Synchronet's Standard I/O). The caller's hang-up takes the line away as
           BBS_HOST_HANGUP says:
             close+sighup  the pty closed and SIGHUP sent (the default)
             sighup        SIGHUP alone; the host keeps the pty open and reads it (ENiGMA), and
                           as Synchronet does sends SIGTERM 5 s later and SIGKILL 5 s after that
                           ("host sent SIGTERM" / "host sent SIGKILL" to LOG)
             close         the pty closed alone, and the pty is not the door's controlling
                           terminal, so that no hang-up signal comes from the kernel either
  connect  a TCP port of its own that the door connects back to (ENiGMA's socket mode), named in
           MOS_COM1, or given where {port} stands in the door's arguments, with the door on a pty
           all the same, which the host reads and throws away (it counts the bytes: "door
           console bytes N" to LOG); the caller's hang-up closes that connection, and SIGHUP
           follows.
  telnet   the caller's own telnet socket, raw, as the door's descriptor (WWIV's Normal exec
           mode): the host lets go of it once the door runs, and the door does the telnet side.

  bbs_host.py MODE PORT_FILE LOG DROP_FILE DROP_TEXT_FILE -- DOOR ARGS...

The drop file's bytes come from DROP_TEXT_FILE with {handle} replaced by the door's descriptor
(socket mode; in the door's arguments too), and DROP_TEXT_FILE.written is a copy of what was written. The listening port goes to PORT_FILE; "door exit code N" to LOG when the door ends.
Every wait is bounded: the host gives up after 60 seconds.
"""
import os
import pty
import select
import signal
import socket
import struct
import subprocess
import sys
import termios
import fcntl
import time

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
ECHO, SGA, TTYPE = 1, 3, 24
TTYPE_IS, TTYPE_SEND = 0, 1
LIMIT_S = 60
TTYPE_WAIT_S = 5
UTF8_TERMINALS = ("xterm", "linux", "screen", "tmux", "rxvt", "konsole", "gnome", "dumb")


class TelnetIn:
    """Takes telnet commands out of the caller's bytes; CR LF and CR NUL become CR."""

    def __init__(self):
        self.state = "data"
        self.last_cr = False
        self.verb = 0
        self.sb = bytearray()
        self.replies = bytearray()    # what the host answers the caller's negotiation with
        self.terminal = None          # the first name the caller gave, "" when he refuses to

    def feed(self, data):
        out = bytearray()
        for b in data:
            if self.state == "data":
                if b == IAC:
                    self.state = "iac"
                elif self.last_cr and b in (0, 10):
                    self.last_cr = False
                else:
                    self.last_cr = b == 13
                    out.append(b)
            elif self.state == "iac":
                if b == IAC:
                    out.append(IAC)
                    self.state = "data"
                elif b in (WILL, WONT, DO, DONT):
                    self.verb = b
                    self.state = "option"
                elif b == SB:
                    self.sb = bytearray()
                    self.state = "sb"
                else:
                    self.state = "data"
            elif self.state == "option":
                self.state = "data"
                if b == TTYPE and self.verb == WILL and self.terminal is None:
                    self.replies += bytes([IAC, SB, TTYPE, TTYPE_SEND, IAC, SE])
                elif b == TTYPE and self.verb == WONT and self.terminal is None:
                    self.terminal = ""
            elif self.state == "sb":
                if b == IAC:
                    self.state = "sb_iac"
                elif len(self.sb) < 64:
                    self.sb.append(b)
            elif self.state == "sb_iac":
                if b == SE:
                    self.state = "data"
                    if self.sb[:2] == bytes([TTYPE, TTYPE_IS]) and self.terminal is None:
                        self.terminal = self.sb[2:].decode("ascii", "replace")
                    self.sb = bytearray()
                else:
                    self.state = "sb"
                    if b == IAC and len(self.sb) < 64:
                        self.sb.append(b)
        return bytes(out)


def telnet_out(data):
    return data.replace(b"\xff", b"\xff\xff")


def log(path, text):
    with open(path, "a") as f:
        f.write(text + "\n")


def main():
    mode, port_file, log_path, drop_path, drop_text_file = sys.argv[1:6]
    hangup = os.environ.get("BBS_HOST_HANGUP", "close+sighup")
    if hangup not in ("close+sighup", "sighup", "close"):
        sys.exit("unknown BBS_HOST_HANGUP " + hangup)
    door = sys.argv[sys.argv.index("--") + 1:]
    deadline = time.monotonic() + LIMIT_S

    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(listener.getsockname()[1]))
    os.rename(port_file + ".tmp", port_file)
    listener.settimeout(LIMIT_S)
    caller, _ = listener.accept()
    listener.close()
    caller.sendall(bytes([IAC, WILL, ECHO, IAC, WILL, SGA, IAC, DO, SGA]))
    decoder = TelnetIn()
    early = b""   # what the caller typed while the host asked his terminal type
    if mode != "telnet":  # WWIV's Normal mode hands the door a socket it has not negotiated on
        caller.sendall(bytes([IAC, DO, TTYPE]))
        asked_until = time.monotonic() + TTYPE_WAIT_S
        while decoder.terminal is None and time.monotonic() < asked_until:
            if not select.select([caller], [], [], max(0, asked_until - time.monotonic()))[0]:
                break
            data = caller.recv(4096)
            if not data:
                break
            early += decoder.feed(data)
            if decoder.replies:
                caller.sendall(bytes(decoder.replies))
                decoder.replies.clear()
    terminal = decoder.terminal or ""
    utf8 = mode in ("pty", "connect") and terminal.lower().startswith(UTF8_TERMINALS)
    log(log_path, "caller terminal %s, %s" % (terminal or "-", "utf8" if utf8 else "cp437"))

    def to_caller(data):
        if utf8:
            data = data.decode("cp437").encode("utf-8")
        return telnet_out(data)

    with open(drop_text_file, "rb") as f:
        drop_text = f.read()
    env = dict(os.environ)
    door_side = None   # what the host reads the door's output from and writes the caller's keys to
    keep = ()
    stdin = stdout = None
    server = None

    if mode == "socket":
        # A loopback TCP pair, as Synchronet's passthru socket is.
        pair_listener = socket.socket()
        pair_listener.bind(("127.0.0.1", 0))
        pair_listener.listen(1)
        door_end = socket.create_connection(pair_listener.getsockname())
        door_side, _ = pair_listener.accept()
        pair_listener.close()
        door_end.set_inheritable(True)
        keep = (door_end.fileno(),)
        handle = str(door_end.fileno())
        drop_text = drop_text.replace(b"{handle}", handle.encode())
        door = [word.replace("{handle}", handle) for word in door]
        stdin = subprocess.DEVNULL
        stdout = subprocess.DEVNULL
    elif mode == "pty":
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        stdin = stdout = slave
    elif mode == "telnet":
        caller.set_inheritable(True)
        keep = (caller.fileno(),)
        handle = str(caller.fileno())
        drop_text = drop_text.replace(b"{handle}", handle.encode())
        door = [word.replace("{handle}", handle) for word in door]
        stdin = subprocess.DEVNULL
        stdout = subprocess.DEVNULL
    elif mode == "connect":
        server = socket.socket()
        server.bind(("127.0.0.1", 0))
        server.listen(1)
        port = str(server.getsockname()[1])
        if any("{port}" in word for word in door):  # the port as an argument, as ENiGMA's {srvPort}
            door = [word.replace("{port}", port) for word in door]
        else:
            env["MOS_COM1"] = "tcp:127.0.0.1:%s,raw" % port
        # ENiGMA runs every door on a pty of the caller's size, in socket mode too.
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        stdin = stdout = slave
    else:
        sys.exit("unknown mode " + mode)

    for path in (drop_path, drop_text_file + ".written"):  # the copy is what the test compares with
        with open(path, "wb") as f:
            f.write(drop_text)

    def controlling_tty():
        os.setsid()
        if mode == "connect" or (mode == "pty" and hangup != "close"):
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    proc = subprocess.Popen(door, stdin=stdin, stdout=stdout, stderr=open(log_path, "a"), env=env,
                            pass_fds=keep, preexec_fn=controlling_tty)
    if mode == "telnet":
        caller.close()
        try:
            proc.wait(timeout=max(1, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            log(log_path, "door killed")
        log(log_path, "door exit code %d" % proc.returncode)
        return
    if mode == "socket":
        door_end.close()
    elif mode == "pty":
        os.close(slave)
    elif mode == "connect":
        os.close(slave)
        server.settimeout(LIMIT_S)
        door_side, _ = server.accept()
        server.close()

    def door_read():
        try:
            return os.read(master, 4096) if mode == "pty" else door_side.recv(4096)
        except OSError:
            return b""

    def door_write(data):
        try:
            if mode == "pty":
                os.write(master, data)
            else:
                door_side.sendall(data)
        except OSError:
            pass

    door_fd = master if mode == "pty" else door_side.fileno()
    console = master if mode == "connect" else None
    console_bytes = 0

    def read_console():
        nonlocal console, console_bytes
        try:
            data = os.read(console, 4096)
        except OSError:
            data = b""
        if data:
            console_bytes += len(data)
        else:
            os.close(console)
            console = None

    caller_open = True
    if early:
        door_write(early)
    hung_up_at = None
    escalation = []
    while time.monotonic() < deadline and proc.poll() is None:
        watched = [door_fd] + ([caller] if caller_open else []) + ([console] if console is not None else [])
        ready, _, _ = select.select(watched, [], [], 0.1)
        if console is not None and console in ready:
            read_console()
        if door_fd in ready:
            data = door_read()
            if data and caller_open:
                try:
                    caller.sendall(to_caller(data))
                except OSError:
                    caller_open = False
            elif not data:
                break
        if caller_open and caller in ready:
            data = caller.recv(4096)
            if not data:
                # The caller hung up: the host takes the line away from the door.
                caller_open = False
                hung_up_at = time.monotonic()
                if mode == "pty":
                    if hangup == "sighup":
                        console = master  # read on, and what comes goes nowhere
                        escalation = [(5, signal.SIGTERM, "SIGTERM"), (10, signal.SIGKILL, "SIGKILL")]
                    else:
                        os.close(master)
                    if hangup != "close":
                        try:
                            os.kill(proc.pid, signal.SIGHUP)
                        except ProcessLookupError:
                            pass
                else:
                    door_side.shutdown(socket.SHUT_RDWR)
                    door_side.close()
                    if mode == "connect":  # ENiGMA ends the door with SIGHUP as well
                        try:
                            os.kill(proc.pid, signal.SIGHUP)
                        except ProcessLookupError:
                            pass
                break
            door_write(decoder.feed(data))
            if decoder.replies:
                caller.sendall(bytes(decoder.replies))
                decoder.replies.clear()
    # Whatever the door still says reaches a caller who is still there.
    try:
        while (console is not None or escalation) and proc.poll() is None and time.monotonic() < deadline:
            if escalation and time.monotonic() - hung_up_at >= escalation[0][0]:
                _, number, name = escalation.pop(0)
                try:
                    os.kill(proc.pid, number)
                    log(log_path, "host sent " + name)
                except ProcessLookupError:
                    pass
            if console is None:
                time.sleep(0.05)
            elif select.select([console], [], [], 0.1)[0]:
                read_console()
        proc.wait(timeout=max(1, deadline - time.monotonic()))
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        log(log_path, "door killed")
    if caller_open:
        try:
            while True:
                r, _, _ = select.select([door_fd], [], [], 0.2)
                if not r:
                    break
                data = door_read()
                if not data:
                    break
                caller.sendall(to_caller(data))
        except (OSError, ValueError):
            pass
        caller.close()
    if mode == "connect":
        while console is not None and select.select([console], [], [], 0.2)[0]:
            read_console()
        log(log_path, "door console bytes %d" % console_bytes)
    if hung_up_at is not None:
        log(log_path, "door ended %d ms after the hang-up" % ((time.monotonic() - hung_up_at) * 1000))
    log(log_path, "door exit code %d" % proc.returncode)


if __name__ == "__main__":
    main()
