#!/usr/bin/env bash
# acindex on a generated bulletin of about 200 MB (some 30000 boards among filler and separator
# lines) against `wc -l` on the same file in the same run: goal at most 3 times its time. Peak
# memory (RSS) of acindex on that file and on one of about 20 MB: goal within 1 MiB of each other.
# Best of three runs each, the file in the page cache; answers on standard input.
set -euo pipefail
build=${ACDOOR_BUILD:?}
acindex=$build/acindex
[ -x "$acindex" ] || { echo "acindex: $acindex not built (make)"; exit 1; }
[ -x /usr/bin/time ] || { echo "acindex: GNU time (/usr/bin/time) is needed for the peak memory"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# BIG.BLT ~200 MB with 30000 boards, SMALL.BLT ~20 MB with 3000: each board follows about 6.6 KB
# of filler text, separators and now and then a line far longer than 80 characters.
python3 - <<'PY'
import random
random.seed(7)
words = [b"BBS", b"Board", b"555-0100", b"9600", b"HST", b"v.32bis", b"Sysop", b"PCBoard", b"Files",
         b"Doors", b"Echo", b"Mail", b"24hrs", b"Free", b"Access", b"QWK", b"FidoNet", b"Games"]
filler = []
for i in range(112):
    if i % 10 == 0:
        filler.append(b"-" * 78)
    elif i % 33 == 0:
        filler.append(b"x" * 300)
    else:
        filler.append(b" ".join(random.choice(words) for _ in range(random.randint(3, 12))))
block = b"\r\n".join(filler) + b"\r\n"

def bulletin(path, boards):
    with open(path, "wb") as f:
        f.write(b"(801) PCBoard bulletin board list, generated\r\n")
        for n in range(boards):
            code = 201 + n // 100
            f.write(block)
            f.write(b"(%03d) Generated board %-6d 555-%04d  14.4k V.32bis\r\n" % (code, n, n % 10000))
            f.write(b"      Sysop: Nobody %d   Files, doors and mail\r\n" % n)
        f.write(b"End of the list\r\n")

bulletin("BIG.BLT", 30000)
bulletin("SMALL.BLT", 3000)
PY

python3 - "$acindex" <<'PY'
import os, subprocess, sys, time
acindex = sys.argv[1]

def run(argv, answers=None):
    """Wall seconds and peak RSS in KiB of one run (RSS as GNU time reports the program's own)."""
    start = time.perf_counter()
    p = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", "rss.txt"] + argv, input=answers or b"",
                       stdout=subprocess.DEVNULL)
    seconds = time.perf_counter() - start
    if p.returncode != 0:
        sys.exit("%s ended with %d" % (argv, p.returncode))
    return seconds, int(open("rss.txt").read().split()[-1])

def best(argv, answers=None):
    runs = [run(argv, answers) for _ in range(3)]
    return min(r[0] for r in runs), max(r[1] for r in runs)

size_big = os.path.getsize("BIG.BLT")
size_small = os.path.getsize("SMALL.BLT")
subprocess.run(["cat", "BIG.BLT", "SMALL.BLT"], stdout=subprocess.DEVNULL, check=True)
wc_s, _ = best(["wc", "-l", "BIG.BLT"])
big_s, big_kib = best([acindex], b"BIG.BLT\nbig.lst\n")
boards = os.path.getsize("big.lst") // 164
small_s, small_kib = best([acindex], b"SMALL.BLT\nsmall.lst\n")
ratio = big_s / wc_s
growth = big_kib - small_kib
print("acindex: %.0f MB bulletin, %d boards: wc -l %.3f s, acindex %.3f s, ratio %.2f (limit 3)"
      % (size_big / 1e6, boards, wc_s, big_s, ratio))
print("acindex: peak RSS %d KiB on %.0f MB, %d KiB on %.0f MB: %+d KiB (limit 1024)"
      % (big_kib, size_big / 1e6, small_kib, size_small / 1e6, growth))
sys.exit(0 if ratio <= 3 and growth <= 1024 and boards == 30000 else 1)
PY
