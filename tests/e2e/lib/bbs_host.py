#!/usr/bin/env python3
"""A small BBS host for the end-to-end runs: it takes one telnet caller on 127.0.0.1, does the
telnet side itself (character mode, commands taken out of the caller's bytes, 0xFF doubled on the
way back), writes the drop file and starts the door the way one kind of host does:

  socket   DOOR32.SYS comm type 2 with the descriptor of a loopback socket the door inherits
           (Synchronet's socket doors); the caller's hang-up closes that socket.
  pty      the door on a pty as its standard input and output (Mystic, ENiGMA's stdio, WWIV's
           STDIO); the caller's hang-up closes the pty and sends SIGHUP.
  connect  a TCP port of its own that the door connects back to (ENiGMA's socket mode), named in
           MOS_COM1, or given where {port} stands in the door's arguments; the caller's hang-up
           closes that connection.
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
ECHO, SGA = 1, 3
LIMIT_S = 60


class TelnetIn:
    """Takes telnet commands out of the caller's bytes; CR LF and CR NUL become CR."""

    def __init__(self):
        self.state = "data"
        self.last_cr = False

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
                    self.state = "option"
                elif b == SB:
                    self.state = "sb"
                else:
                    self.state = "data"
            elif self.state == "option":
                self.state = "data"
            elif self.state == "sb":
                if b == IAC:
                    self.state = "sb_iac"
            elif self.state == "sb_iac":
                self.state = "data" if b == SE else "sb"
        return bytes(out)


def telnet_out(data):
    return data.replace(b"\xff", b"\xff\xff")


def log(path, text):
    with open(path, "a") as f:
        f.write(text + "\n")


def main():
    mode, port_file, log_path, drop_path, drop_text_file = sys.argv[1:6]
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
        stdin = subprocess.DEVNULL
        stdout = subprocess.DEVNULL
    else:
        sys.exit("unknown mode " + mode)

    for path in (drop_path, drop_text_file + ".written"):  # the copy is what the test compares with
        with open(path, "wb") as f:
            f.write(drop_text)

    def controlling_tty():
        os.setsid()
        if mode == "pty":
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
    decoder = TelnetIn()
    caller_open = True
    while time.monotonic() < deadline and proc.poll() is None:
        watched = [door_fd] + ([caller] if caller_open else [])
        ready, _, _ = select.select(watched, [], [], 0.1)
        if door_fd in ready:
            data = door_read()
            if data and caller_open:
                try:
                    caller.sendall(telnet_out(data))
                except OSError:
                    caller_open = False
            elif not data:
                break
        if caller_open and caller in ready:
            data = caller.recv(4096)
            if not data:
                # The caller hung up: the host takes the line away from the door.
                caller_open = False
                if mode == "pty":
                    os.close(master)
                    try:
                        os.kill(proc.pid, signal.SIGHUP)
                    except ProcessLookupError:
                        pass
                else:
                    door_side.shutdown(socket.SHUT_RDWR)
                    door_side.close()
                break
            door_write(decoder.feed(data))
    # Whatever the door still says reaches a caller who is still there.
    try:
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
                caller.sendall(telnet_out(data))
        except (OSError, ValueError):
            pass
        caller.close()
    log(log_path, "door exit code %d" % proc.returncode)


if __name__ == "__main__":
    main()
