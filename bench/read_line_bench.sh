#!/usr/bin/env bash
# The kit's line read over a generated 100 MB text file against `wc -l` on the same file, in the
# same run (goal: at most 3 times the time of wc -l). Best of three runs each, file in the cache.
# The checked figure reads through a 61440-byte buffer (the kit's file-copy block); the figure
# with PCBOARD.DAT's 8704-byte buffer is shown beside it.
set -euo pipefail
build=${ACDOOR_BUILD:?}
program=$build/bench/read_text_lines
[ -x "$program" ] || { echo "read_line: $program not built (configure with -DBENCH=ON)"; exit 1; }
megabytes=${READ_LINE_MB:-100}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work/LINES.TXT" "$megabytes" <<'PY'
import random, sys
random.seed(1)
path, size = sys.argv[1], int(sys.argv[2]) * 1000 * 1000
words = [b"BBS", b"Board", b"(212)", b"555-1212", b"9600", b"HST", b"v.32bis", b"Sysop", b"PCBoard",
         b"New", b"York", b"-", b"Files", b"Doors", b"Echo", b"Mail", b"24hrs", b"Free", b"Access"]
lines = []
for _ in range(4000):
    n = random.randint(1, 16)
    lines.append(b" ".join(random.choice(words) for _ in range(n)) + b"\r\n")
chunk = b"".join(lines)
with open(path, "wb") as f:
    written = 0
    while written + len(chunk) <= size:
        f.write(chunk)
        written += len(chunk)
PY
cat "$work/LINES.TXT" >/dev/null

now_ns() { date +%s%N; }
best_of_three() {  # prints the best wall time in ms of the command given
    local best=0 start end t
    for _ in 1 2 3; do
        start=$(now_ns)
        "$@" >/dev/null
        end=$(now_ns)
        t=$(( (end - start) / 1000000 ))
        if [ "$best" -eq 0 ] || [ "$t" -lt "$best" ]; then best=$t; fi
    done
    echo "$best"
}

cd "$work"
export MOS_CONSOLE=none MOS_DRIVE_C="$work"
expected=$(wc -l < LINES.TXT)
"$program" LINES.TXT </dev/null
got=$(tr -d '\r\n' < LINES.CNT)
if [ "$got" != "$expected" ]; then
    echo "read_line: read $got lines, wc -l counts $expected"
    exit 1
fi
wc_ms=$(best_of_three wc -l LINES.TXT)
kit_ms=$(best_of_three "$program" LINES.TXT 61440 </dev/null)
small_ms=$(best_of_three "$program" LINES.TXT 8704 </dev/null)
[ "$wc_ms" -gt 0 ] || wc_ms=1
awk -v kit="$kit_ms" -v small="$small_ms" -v wc="$wc_ms" -v mb="$megabytes" -v lines="$expected" '
BEGIN {
    ratio = kit / wc
    printf "read_line: %d MB, %d lines: wc -l %d ms; read_text_line %d ms with a 61440-byte buffer, ratio %.2f (limit 3); %d ms with 8704 bytes, ratio %.2f\n",
        mb, lines, wc, kit, ratio, small, small / wc
    exit ratio <= 3 ? 0 : 1
}'
