#!/usr/bin/env bash
# acindex against `wc -l` on the same file in the same run, on three generated bulletins of about
# 200 MB each: mostly separator lines, mostly prose-like filler lines of varied length, mostly the
# lines of board entries; as a fourth, separator lines after the international marker (where
# every other line is a board); and, as a fifth, lines that hold "***" without being the marker
# (banners of stars, headings between stars, notes that start like the marker). Goal: at most 2 times the time of `wc -l` on each. Peak memory
# (RSS) of acindex on each, and on a bulletin of a tenth the size: within 1 MiB of each other.
# Best of seven runs each, the file in the page cache; answers on standard input. Each bulletin is
# made, measured and deleted before the next, so the script holds at most one (~200 MB) at a time.
set -euo pipefail
build=${ACDOOR_BUILD:?}
acindex=$build/acindex
[ -x "$acindex" ] || { echo "acindex: $acindex not built (make)"; exit 1; }
[ -x /usr/bin/time ] || { echo "acindex: GNU time (/usr/bin/time) is needed for the peak memory"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 - "$acindex" "${ACINDEX_BENCH_MB:-200}" <<'PY'
import os, random, subprocess, sys, time
acindex, target_mb = sys.argv[1], int(sys.argv[2])
random.seed(7)
words = [b"BBS", b"Board", b"555-0100", b"9600", b"HST", b"v.32bis", b"Sysop", b"PCBoard", b"Files",
         b"Doors", b"Echo", b"Mail", b"24hrs", b"Free", b"Access", b"QWK", b"FidoNet", b"Games",
         b"a", b"of", b"the", b"and", b"(Utah)", b"New", b"York", b"CD-ROM", b"*", b"**"]

def prose_line(lo, hi):
    line = b" ".join(random.choice(words) for _ in range(random.randint(lo, hi)))
    return line[:random.randint(0, 130)] if random.random() < 0.3 else line

# Each shape is one block of lines (a few hundred KB), written over and over with one board entry
# after every `per_board` bytes, so that some 30000 boards (the board list holds at most 32767)
# stand spread over the whole file and every byte is scanned.
def separators():
    lines = []
    for i in range(4000):
        r = random.random()
        if r < 0.8:
            lines.append(b"-" * random.randint(5, 79))
        elif r < 0.9:
            lines.append(b"=" * 10 + b" " + b"-" * random.randint(5, 60))
        else:
            lines.append(prose_line(1, 10))
    return lines

def international_separators():  # after the marker every other line opens an entry
    return [line for line in separators() if b"-----" in line]

def prose():
    return [prose_line(0, 16) for _ in range(8000)]

def entry_lines():
    lines = []
    for i in range(4000):
        r = random.random()
        if r < 0.4:
            lines.append(b"      Sysop: %s %s   %s" % (random.choice(words), random.choice(words),
                                                    prose_line(2, 6)))
        elif r < 0.7:
            lines.append(b"      %03d-555-%04d  %s" % (random.randint(201, 999),
                                                      random.randint(0, 9999), prose_line(1, 8)))
        elif r < 0.9:
            lines.append(b"(%03d %s" % (random.randint(201, 999), prose_line(1, 8)))
        else:
            lines.append(b"")
    return lines

def stars():  # "***" everywhere, the marker nowhere
    lines = []
    for i in range(6000):
        r = random.random()
        if r < 0.3:
            lines.append(b"*" * random.randint(3, 79))
        elif r < 0.55:
            lines.append(b"*** %s ***" % prose_line(1, 8))
        elif r < 0.7:
            lines.append(b"  %s *** %s" % (prose_line(1, 5), prose_line(1, 5)))
        elif r < 0.8:
            lines.append(b"*** International %s ***" % random.choice([b"boards", b"callers", b"Numbers"]))
        elif r < 0.85:
            lines.append(b"*** Important: %s" % prose_line(2, 8))
        else:
            lines.append(prose_line(0, 12))
    return lines

def bulletin(path, shape, megabytes, international=False):
    block = b"\r\n".join(shape) + b"\r\n"
    size = megabytes * 1000000
    boards = 30000 * megabytes // 200
    per_board = size // boards
    with open(path, "wb") as f:
        f.write(b"(801) PCBoard bulletin board list, generated\r\n")
        if international:  # the marker line is a board of its own
            f.write(b"*** International Numbers Follow ***\r\n")
        at = 0
        for n in range(boards):
            piece = bytearray()
            while len(piece) < per_board:
                take = min(per_board - len(piece), len(block) - at)
                piece += block[at:at + take]
                at = (at + take) % len(block)
            end = piece.rfind(b"\n") + 1
            at = (at - (len(piece) - end)) % len(block)
            f.write(piece[:end])
            f.write(b"(%03d) Generated board %-6d 555-%04d  14.4k V.32bis\r\n"
                    % (201 + n // 100, n, n % 10000))
            f.write(b"      Sysop: Nobody %d   Files, doors and mail\r\n" % n)
        f.write(b"End of the list\r\n")
    return boards + (1 if international else 0)

def run(argv, answers=b""):
    """Wall seconds and peak RSS in KiB of one run (RSS as GNU time reports the program's own)."""
    start = time.perf_counter()
    p = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", "rss.txt"] + argv, input=answers,
                       stdout=subprocess.DEVNULL)
    seconds = time.perf_counter() - start
    if p.returncode != 0:
        sys.exit("%s ended with %d" % (argv, p.returncode))
    return seconds, int(open("rss.txt").read().split()[-1])

def best(argv, answers=b"", runs=5):
    results = [run(argv, answers) for _ in range(runs)]
    return min(r[0] for r in results), max(r[1] for r in results)

ok = True
rss = []
shapes = [("separators", separators(), False), ("prose", prose(), False),
          ("entries", entry_lines(), False),
          ("separators after the marker", international_separators(), True),
          ("stars that are not the marker", stars(), False)]
for name, shape, international in shapes:
    for megabytes in ([target_mb // 10] if name == "prose" else []) + [target_mb]:
        boards = bulletin("B.BLT", shape, megabytes, international)
        size = os.path.getsize("B.BLT")
        lines = int(subprocess.run(["wc", "-l", "B.BLT"], capture_output=True).stdout.split()[0])
        # wc -l and acindex take turns, so that both see the same state of the machine.
        wc_s, acindex_s, kib = [], [], 0
        for _ in range(7):
            wc_s.append(run(["wc", "-l", "B.BLT"])[0])
            s, k = run([acindex], b"B.BLT\nb.lst\n")
            acindex_s.append(s)
            kib = max(kib, k)
        if os.path.getsize("b.lst") != boards * 164:
            sys.exit("%s: %d records, want %d" % (name, os.path.getsize("b.lst") // 164, boards))
        ratio = min(acindex_s) / min(wc_s)
        rss.append((name, size, kib))
        if megabytes == target_mb:
            print("acindex %s: %.0f MB, %8d lines (%4.1f bytes each), %d boards: wc -l %.3f s, "
                  "acindex %.3f s, ratio %.2f (limit 2), peak RSS %d KiB"
                  % (name, size / 1e6, lines, size / lines, boards, min(wc_s), min(acindex_s),
                     ratio, kib))
            ok = ok and ratio <= 2
        os.remove("B.BLT")
        os.remove("b.lst")
low = min(k for _, _, k in rss)
high = max(k for _, _, k in rss)
print("acindex peak RSS from %d to %d KiB over bulletins of %.0f to %.0f MB: %+d KiB (limit 1024)"
      % (low, high, min(s for _, s, _ in rss) / 1e6, max(s for _, s, _ in rss) / 1e6, high - low))
sys.exit(0 if ok and high - low <= 1024 else 1)
PY
