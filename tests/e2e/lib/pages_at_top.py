#!/usr/bin/python3
"""Feeds the door's byte stream of a whole call to a pyte screen of 80x25 (an xterm-family
terminal: a clear of the whole screen does not move the cursor) and checks what the caller saw:

    pages_at_top.py STREAM [TEXT]...

- the stream is UTF-8 (no CP437 byte would show as itself);
- after every clear of the whole screen the page starts at row 1, column 1, unless the door
  places its first text itself (a cursor position with a row and column);
- each TEXT stands in a row of some page before its next clear (box drawings,
  what the line editor left on the line);
- the attributes are back to the terminal's defaults at the end.
Exit code 0 when all hold; otherwise 1 and the first fault on standard error.
"""
import re
import sys

import pyte

CLEAR = "\x1b[2J"
SEQUENCE = re.compile(r"\x1b\[[0-9;]*[A-Za-z]")


def fault(why):
    sys.stderr.write("pages_at_top: " + why + "\n")
    sys.exit(1)


def main(path, wanted):
    try:
        text = open(path, "rb").read().decode("utf-8")
    except UnicodeDecodeError as e:
        fault("not UTF-8: %s" % e)
    screen = pyte.Screen(80, 25)
    stream = pyte.Stream(screen)
    seen = set()
    pages = 0
    at = 0

    def look():
        for row in screen.display:
            for w in wanted:
                if w in row:
                    seen.add(w)

    for clear in re.finditer(re.escape(CLEAR), text):
        stream.feed(text[at:clear.start()])
        look()
        stream.feed(CLEAR)
        at = clear.end()
        placed = False
        while True:  # the sequences before the page's first text
            s = SEQUENCE.match(text, at)
            if not s:
                break
            placed = placed or (s.group()[-1] in "Hf" and len(s.group()) > 3)
            stream.feed(s.group())
            at = s.end()
        pages += 1
        if not placed and (screen.cursor.y, screen.cursor.x) != (0, 0):
            fault("page %d after a clear starts at row %d, column %d" % (pages, screen.cursor.y + 1,
                                                                          screen.cursor.x + 1))
    stream.feed(text[at:])
    look()
    if pages == 0:
        fault("no clear of the screen in the stream")
    for w in wanted:
        if w not in seen:
            fault("no row starts with %r" % w)
    attrs = screen.cursor.attrs
    if attrs.fg != "default" or attrs.bg != "default" or attrs.bold or attrs.reverse:
        fault("attributes left at the end: %r" % (attrs,))
    print("pages_at_top: %d pages, every one at the top" % pages)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2:])
