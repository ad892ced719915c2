#!/usr/bin/env bash
# acindex as a sysop's script runs it: answers on standard input, in a scratch directory; both
# output files checked byte for byte against records built here, and the totals on the screen.
# Then the same run on a terminal (a pty) must draw with ANSI sequences, and a rebuild keeps the
# files' modes.
set -euo pipefail
acindex=${ACDOOR_BUILD:?}/acindex
[ -x "$acindex" ] || { echo "acindex not built: $acindex"; exit 1; }
source "$(dirname "$0")/lib/harness.bash"
cd "$work"
mkdir lists

# A bulletin with CR LF and LF lines, a NUL and CP437 bytes, an 85-character line, separators,
# an 801 header, two runs of 212 and an international section.
python3 - <<'PY'
long = b"(415) " + b"L" * 79                     # 85 characters: 79 are stored
lines = [
    b"(801) Header of the list",                 # 801 ahead of any other code: dropped
    b"-------------------",
    b"(212) Apple Core BBS   212-555-0100",
    b"      Sysop: A. Able",
    b"(212) Big Board ----- (no entry: separator)",
    b"(213) Palm \x00Tree \xb0\xdb",
    b"      second line",
    long,
    b"      after the long line",
    b"(212) Back again",
    b"      a second run of 212",
    b"--------",
    b"*** International Numbers Follow ***",
    b"(44 ) London Calling",
    b"      second",
    b"(33 ) Paris",
]
text = b"\r\n".join(lines[:8]) + b"\r\n" + b"\n".join(lines[8:]) + b"\n"
open("BULLETIN.TXT", "wb").write(text)
PY

printf 'bulletin.txt\nlists\\BOARDS.LST\n' | "$acindex" > screen.txt
status=$?
[ "$status" -eq 0 ] || { echo "exit code $status"; cat screen.txt; exit 1; }

python3 - <<'PY'
import sys

def text(s, capacity):
    s = s[:capacity]
    return bytes([len(s)]) + s + b"\0" * (capacity - len(s))

records = [
    (b"212", b"(212) Apple Core BBS   212-555-0100", b"      Sysop: A. Able"),
    (b"213", b"(213) Palm \x00Tree \xb0\xdb", b"      second line"),
    (b"415", b"(415) " + b"L" * 79, b"      after the long line"),
    (b"212", b"(212) Back again", b"      a second run of 212"),
    (b"000", b"*** International Numbers Follow ***", b"(44 ) London Calling"),
    (b"000", b"(44 ) London Calling", b"      second"),
]
index = [(b"212", 1), (b"213", 2), (b"415", 3), (b"212", 4), (b"000", 5)]
want_list = b"".join(text(c, 3) + text(a, 79) + text(b, 79) for c, a, b in records)
want_index = b"".join(text(c, 3) + n.to_bytes(2, "little", signed=True) for c, n in index)

got_list = open("lists/BOARDS.LST", "rb").read()
got_index = open("ac.idx", "rb").read()
ok = True
if got_list != want_list:
    print("board list differs", len(got_list), len(want_list))
    for i in range(0, max(len(got_list), len(want_list)), 164):
        if got_list[i:i+164] != want_list[i:i+164]:
            print(" record", i // 164 + 1, got_list[i:i+164], "\n want", want_list[i:i+164])
    ok = False
if got_index != want_index:
    print("ac.idx differs", got_index, want_index)
    ok = False

screen = open("screen.txt", "rb").read().decode("latin-1")
for line in ["bulletin.txt\n", "lists\\BOARDS.LST\n", "Building Area Code Index........\n",
             "212   213   415   212   000   \n",
             "Total number of Area codes processed       5\n",
             "Total number of PCBoard Bulletin Board records processed       6\n"]:
    if line not in screen:
        print("screen lacks", repr(line))
        ok = False
if "\x1b" in screen:
    print("escape sequences on a screen that is no terminal")
    ok = False
if not ok:
    print(screen)
    sys.exit(1)
PY

# On a terminal: colours and positions as ANSI sequences, the same files.
rm ac.idx
python3 - "$acindex" <<'PY'
import os, pty, sys
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[1], ["acindex"])
os.write(fd, b"BULLETIN.TXT\nlists/boards.lst\n")
out = b""
while True:
    try:
        chunk = os.read(fd, 4096)
    except OSError:
        break
    if not chunk:
        break
    out += chunk
_, status = os.waitpid(pid, 0)
assert os.WEXITSTATUS(status) == 0, status
for seq in [b"\x1b[2J", b"\x1b[10;10HEnter the entire path/file name of the BLT file",
            b"\x1b[0;1;31;40mBuilding Area Code Index", b"records processed       6"]:
    assert seq in out, (seq, out)
assert out.endswith(b"\x1b[0m"), out[-40:]
PY
[ -s ac.idx ] || { echo "no ac.idx from the terminal run"; exit 1; }

# A rebuild over files the sysop gave modes of their own keeps them (the replacement takes the old
# file's permissions).
chmod 640 lists/BOARDS.LST
chmod 600 ac.idx
printf 'BULLETIN.TXT\nlists/boards.lst\n' | "$acindex" > rebuild.txt 2>&1 || { echo "rebuild: exit $?"; cat rebuild.txt; exit 1; }
modes="$(stat -c %a lists/BOARDS.LST) $(stat -c %a ac.idx)"
[ "$modes" = "640 600" ] || { echo "the rebuild's files have modes $modes, not 640 600"; exit 1; }
echo "acindex end to end: ok"
