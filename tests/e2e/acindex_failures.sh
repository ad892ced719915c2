#!/usr/bin/env bash
# acindex's failures, each with its exit code and a report that names the file: a missing
# bulletin, outputs that cannot be created or written, names that would overwrite the bulletin
# (each of these leaves the earlier board list and ac.idx byte for byte and shows no totals), and
# a bulletin of more boards than the board list can number. Devices as the board list are written
# directly.
set -uo pipefail
acindex=${ACDOOR_BUILD:?}/acindex
[ -x "$acindex" ] || { echo "acindex not built: $acindex"; exit 1; }
source "$(dirname "$0")/lib/harness.bash"
cd "$work"
failures=0

# expect CODE TEXT ANSWERS: runs acindex with ANSWERS on stdin, checks its exit code and that
# the screen holds TEXT.
expect() {
    local code=$1 text=$2 answers=$3 status
    printf "$answers" | "$acindex" > screen.txt
    status=${PIPESTATUS[1]}
    if [ "$status" -ne "$code" ] || ! grep -qF -- "$text" screen.txt; then
        echo "answers '$answers': exit $status (want $code), screen:"; cat screen.txt
        failures=$((failures + 1))
    fi
}

# earlier_kept WHAT: the earlier pair is there byte for byte, no file of acindex's own is left,
# and the screen shows no totals.
earlier_kept() {
    if [ "$(cat pcblist.txt)" != "earlier board list" ] || [ "$(cat ac.idx)" != "earlier index" ] ||
        compgen -G 'acindex.*' > /dev/null || grep -q "Total number" screen.txt; then
        echo "$1: the earlier pair is not kept as it was"; ls -la; cat screen.txt
        failures=$((failures + 1))
    fi
}

printf '(212) One\r\nSecond\r\n' > BLT1
printf 'earlier board list' > pcblist.txt
printf 'earlier index' > ac.idx

expect 1 "Cannot open the BLT file [missing.blt]: file not found" 'missing.blt\n\n'
earlier_kept "a missing bulletin"

expect 3 "Cannot create the file [nodir\\boards.lst]: path not found" '\nnodir\\boards.lst\n'
earlier_kept "a board list in a missing directory"
# A full disk shows the failure, not the totals first.
expect 3 "Cannot write the file [/dev/full]: the disk is full" '\n/dev/full\n'
expect 3 "ac.idx is as it was." '\n/dev/full\n'
earlier_kept "a full disk"
chmod 444 pcblist.txt
expect 3 "Cannot create the file [PCBLIST.TXT]: access denied" '\n\n'
chmod 644 pcblist.txt
earlier_kept "a read-only board list"
mkdir acindex.\$\$i
expect 3 "Cannot create the file [ac.idx]: access denied" '\n\n'
rmdir acindex.\$\$i
earlier_kept "ac.idx that cannot be created"
mkdir acindex.\$\$e
expect 3 "Cannot replace the file [ac.idx]: access denied" '\n\n'
expect 3 "The board list [PCBLIST.TXT] and ac.idx are as they were." '\n\n'
rmdir acindex.\$\$e
earlier_kept "ac.idx that cannot be emptied for the switch"
expect 5 "must be three different files" 'blt1\nBLT1\n'
expect 5 "must be three different files" '\nAC.IDX\n'
earlier_kept "names that clash"

# The defaults are reported as the questions show them.
mkdir empty
(cd empty && printf '\n\n' | "$acindex" > ../screen.txt)
grep -qF "Cannot open the BLT file [BLT1]: file not found" screen.txt ||
    { echo "the default bulletin's name in the report:"; cat screen.txt; failures=$((failures + 1)); }

# Devices as the board list: written directly, and ac.idx replaced.
for device in NUL /dev/null; do
    printf 'earlier index' > ac.idx
    expect 0 "records processed       1" "\n$device\n"
    [ "$(stat -c %s ac.idx)" = 6 ] && [ -c /dev/null ] ||
        { echo "board list $device: ac.idx or the device"; ls -la; failures=$((failures + 1)); }
done

# The first Ctrl-Z ends the bulletin: the opening line before it is the last, no record.
printf '(212) One\r\nSecond\r\n(213) a\r\n\x1a\r\n(214) x\r\ny\r\n' > ZBLT
expect 0 "records processed       1" 'ZBLT\nz.lst\n'
[ "$(stat -c %s z.lst)" = 164 ] || { echo "records after a Ctrl-Z"; failures=$((failures + 1)); }
[ "$(cat BLT1)" = "$(printf '(212) One\r\nSecond\r\n')" ] || { echo "the bulletin was damaged"; failures=$((failures + 1)); }

# An answer keeps its first 30 characters (CR LF answers too): the name below is the bulletin's.
long_name=abcdefghijklmnopqrstuvwxyz0123
cp BLT1 "$long_name"
expect 0 "records processed       1" "${long_name}TOO-LONG\r\nlong.lst\r\n"
[ -s long.lst ] || { echo "no board list from the cut answers"; failures=$((failures + 1)); }

# 32767 boards fill the board list; the next board stops the run with both files in agreement.
python3 - <<'PY'
with open("FULL.BLT", "wb") as f:
    for i in range(32767):
        f.write(b"(%03d) board %d\r\n      line two\r\n" % (200 + i // 1000, i))
    f.write(b"(999) one too many\r\n      line two\r\n")
PY
expect 4 "The board list is full: 32767 boards at most" 'FULL.BLT\nfull.lst\n'
grep -qF "records processed   32767" screen.txt || { echo "total of a full board list"; failures=$((failures + 1)); }
python3 - <<'PY' || failures=$((failures + 1))
import sys
boards = open("full.lst", "rb").read()
index = open("ac.idx", "rb").read()
assert len(boards) == 32767 * 164, len(boards)
entries = [(index[i + 1:i + 1 + index[i]], int.from_bytes(index[i + 4:i + 6], "little", signed=True))
           for i in range(0, len(index), 6)]
assert len(entries) == 33 and entries[0] == (b"200", 1), entries[:2]
assert all(b"999" != code for code, _ in entries), "an entry for the board that was not written"
for code, first in entries:
    record = boards[(first - 1) * 164:first * 164]
    assert record[1:4] == code, (code, first)
PY

[ "$failures" -eq 0 ] && echo "acindex failures: ok"
exit "$failures"
