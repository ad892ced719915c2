#!/usr/bin/env python3
"""A peer of a node's console socket, for the end-to-end scripts.

    console_peer.py status SOCKET          prints the node's answer to "status" (or its refusal)
    console_peer.py cycles SOCKET COUNT    COUNT times: attach, read the first frame, detach; and
                                           COUNT status questions; exit 1 on the first that fails
    console_peer.py attach SOCKET          attaches and prints the node's first answer line

Every wait is bounded (5 s a read).
"""
import socket
import sys


def connect(path):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(5)
    s.connect(path)
    return s


def read_all(s):
    data = b""
    while True:
        chunk = s.recv(4096)
        if not chunk:
            return data
        data += chunk


def first_line(s):
    data = b""
    while not data.endswith(b"\n") and len(data) < 256:
        chunk = s.recv(1)
        if not chunk:
            break
        data += chunk
    return data


def main(argv):
    what, path = argv[1], argv[2]
    if what == "status":
        s = connect(path)
        s.sendall(b"status\n")
        sys.stdout.write(read_all(s).decode("utf-8", "replace"))
        return 0
    if what == "attach":
        s = connect(path)
        s.sendall(b"attach 25 80\n")
        sys.stdout.write(first_line(s).decode("utf-8", "replace"))
        return 0
    if what == "cycles":
        for i in range(int(argv[3])):
            s = connect(path)
            s.sendall(b"attach 25 80\n")
            if first_line(s) != b"attached\n":
                print("cycle %d: not attached" % i)
                return 1
            if not s.recv(4096):
                print("cycle %d: no screen" % i)
                return 1
            s.close()
            s = connect(path)
            s.sendall(b"status\n")
            if not read_all(s).startswith(b"node="):
                print("cycle %d: no status" % i)
                return 1
            s.close()
        return 0
    print("usage: console_peer.py status|attach|cycles SOCKET [COUNT]")
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
