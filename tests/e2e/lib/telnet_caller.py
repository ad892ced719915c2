#!/usr/bin/env python3
"""A scripted telnet caller for the end-to-end scripts.

    telnet_caller.py PORT OUT [--ttype NAME | --ttype-refused | --ttype-silent] [--no-binary]
                     [--rcvbuf BYTES] [--step WAIT_TEXT SEND_TEXT]... [--close-on WAIT_TEXT]

Connects to 127.0.0.1:PORT (retrying for ten seconds), answers the door's negotiation as a
BBS terminal does (character mode, binary both ways, window 80x25) and, when asked, names its
terminal type: NAME, or WONT TERMINAL-TYPE (--ttype-refused), or no answer at all
(--ttype-silent). --no-binary refuses BINARY both ways. Each step waits until the data received
since the previous step holds WAIT_TEXT (Python escapes such as \\r work in both texts), then
sends SEND_TEXT. --close-on: after the steps, once WAIT_TEXT has come, the caller hangs up (a
FIN) and writes the time of day of it (seconds since the epoch) to OUT.closed; it still reads
and drops what comes. --rcvbuf keeps the caller's receive buffer that small, so that the door
cannot send far ahead of what the caller has read. After the last step (or the hang-up) it
reads until the door closes the connection. The data
bytes (telnet commands taken out, IAC IAC as one 255) go to OUT; the door's negotiation, one
command a line, to OUT.neg. Every wait is bounded: 20 s per step, 30 s for the end.
"""
import socket
import sys
import time

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
BINARY, ECHO, SGA, TTYPE, NAWS = 0, 1, 3, 24, 31
NAMES = {DONT: "DONT", DO: "DO", WONT: "WONT", WILL: "WILL", SB: "SB"}


def unescape(text):
    return text.encode("latin-1").decode("unicode_escape").encode("latin-1")


def main(argv):
    port, out_path = int(argv[1]), argv[2]
    ttype, ttype_mode, binary_ok, steps = None, "answer", True, []
    rcvbuf, close_on = None, None
    i = 3
    while i < len(argv):
        if argv[i] == "--ttype":
            ttype = argv[i + 1].encode()
            i += 2
        elif argv[i] == "--ttype-refused":
            ttype_mode = "refused"
            i += 1
        elif argv[i] == "--ttype-silent":
            ttype_mode = "silent"
            i += 1
        elif argv[i] == "--no-binary":
            binary_ok = False
            i += 1
        elif argv[i] == "--rcvbuf":
            rcvbuf = int(argv[i + 1])
            i += 2
        elif argv[i] == "--close-on":
            close_on = unescape(argv[i + 1])
            i += 2
        elif argv[i] == "--step":
            steps.append((unescape(argv[i + 1]), unescape(argv[i + 2])))
            i += 3
        else:
            sys.exit("telnet_caller: unknown argument " + argv[i])

    deadline = time.monotonic() + 10
    while True:
        try:
            conn = socket.socket()
            if rcvbuf:
                conn.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
            conn.settimeout(1)
            conn.connect(("127.0.0.1", port))
            break
        except OSError:
            conn.close()
            if time.monotonic() > deadline:
                sys.exit("telnet_caller: cannot connect")
            time.sleep(0.1)

    data = bytearray()
    negotiation = []
    state = {"phase": "data", "verb": 0, "sb": bytearray(), "hung_up": False}
    answered = set()

    def send(b):
        if not state["hung_up"]:
            conn.sendall(bytes(b))

    def negotiate(verb, option):
        negotiation.append("%s %d" % (NAMES[verb], option))
        if (verb, option) in answered:
            return
        answered.add((verb, option))
        if verb == DO:
            if option == TTYPE and ttype_mode == "silent":
                return
            ok = option in (SGA, NAWS) or (option == BINARY and binary_ok) or (
                option == TTYPE and ttype_mode == "answer" and ttype is not None)
            send([IAC, WILL if ok else WONT, option])
            if ok and option == NAWS:
                send([IAC, SB, NAWS, 0, 80, 0, 25, IAC, SE])
        elif verb == WILL:
            ok = option in (ECHO, SGA) or (option == BINARY and binary_ok)
            send([IAC, DO if ok else DONT, option])

    def subnegotiation(body):
        negotiation.append("SB " + " ".join(str(b) for b in body))
        if len(body) >= 2 and body[0] == TTYPE and body[1] == 1 and ttype is not None:
            send(bytes([IAC, SB, TTYPE, 0]) + ttype + bytes([IAC, SE]))

    def take(chunk):
        for b in chunk:
            phase = state["phase"]
            if phase == "data":
                if b == IAC:
                    state["phase"] = "iac"
                else:
                    data.append(b)
            elif phase == "iac":
                if b == IAC:
                    data.append(b)
                    state["phase"] = "data"
                elif b in (WILL, WONT, DO, DONT):
                    state["verb"], state["phase"] = b, "option"
                elif b == SB:
                    state["sb"], state["phase"] = bytearray(), "sb"
                else:
                    state["phase"] = "data"
            elif phase == "option":
                negotiate(state["verb"], b)
                state["phase"] = "data"
            elif phase == "sb":
                if b == IAC:
                    state["phase"] = "sb_iac"
                else:
                    state["sb"].append(b)
            elif phase == "sb_iac":
                if b == SE:
                    subnegotiation(state["sb"])
                    state["phase"] = "data"
                else:
                    state["sb"].append(b)
                    state["phase"] = "sb"

    def receive(until):
        conn.settimeout(max(0.01, until - time.monotonic()))
        try:
            chunk = conn.recv(65536)
        except socket.timeout:
            return True
        if not chunk:
            return False
        take(chunk)
        return True

    def finish(code, why=""):
        with open(out_path, "wb") as f:
            f.write(data)
        with open(out_path + ".neg", "w") as f:
            f.write("\n".join(negotiation) + "\n")
        if why:
            sys.stderr.write("telnet_caller: " + why + "\n")
        sys.exit(code)

    mark = 0
    for wait_text, send_text in steps:
        until = time.monotonic() + 20
        while data.find(wait_text, mark) < 0:
            if time.monotonic() > until:
                finish(1, "no %r after %d bytes" % (wait_text, len(data)))
            if not receive(until):
                finish(1, "the door closed before %r" % wait_text)
        mark = data.find(wait_text, mark) + len(wait_text)
        send(send_text.replace(b"\xff", b"\xff\xff"))
    if close_on is not None:
        until = time.monotonic() + 20
        while data.find(close_on, mark) < 0:
            if time.monotonic() > until:
                finish(1, "no %r after %d bytes" % (close_on, len(data)))
            if not receive(until):
                finish(1, "the door closed before %r" % close_on)
        conn.shutdown(socket.SHUT_WR)
        state["hung_up"] = True
        with open(out_path + ".closed", "w") as f:
            f.write("%.6f\n" % time.time())
    until = time.monotonic() + 30
    while time.monotonic() < until:
        if not receive(until):
            finish(0)
    finish(1, "the door did not close the connection")


if __name__ == "__main__":
    main(sys.argv)
