#!/usr/bin/env bash
# make demo: indexes the bundled sample bulletin with the release build of acindex, in demo-run/
# under the repository (or ACDOOR_DEMO_DIR), answering its two questions from a pipe, and sums up
# the two files. Then, on a terminal, acdoor runs on that data as the sysop's local run (the
# sample node's drive C: is demo-run/); otherwise the script says how to start it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
acindex=${ACDOOR_BUILD:-$root/build}/acindex
acdoor=${ACDOOR_BUILD:-$root/build}/acdoor
[ -x "$acindex" ] || { echo "demo: $acindex is missing; run make first" >&2; exit 1; }
command -v python3 > /dev/null || { echo "demo: python3 is needed (it sums up acindex's files)" >&2; exit 1; }

run=${ACDOOR_DEMO_DIR:-$root/demo-run}
rm -rf "$run"
mkdir -p "$run"
cp -R "$root/sample/." "$run/"
cd "$run"

# The sample caller logs on now, with his 60 minutes: PCBOARD.SYS's log-on minute (offset 52, a
# little-endian word) and log-on time text (offset 56, HH:MM) follow the clock, so that a remote
# run started within the hour finds him with time left, without setting MOS_CLOCK.
python3 - <<'PY'
import time
now = time.localtime()
minute = now.tm_hour * 60 + now.tm_min
with open("PCBOARD.SYS", "r+b") as f:
    f.seek(52)
    f.write(minute.to_bytes(2, "little"))
    f.seek(56)
    f.write(b"%02d:%02d" % (now.tm_hour, now.tm_min))
PY

echo "== acindex in $run, answers: BLT1, pcblist.txt"
status=0
printf 'BLT1\npcblist.txt\n' | "$acindex" || status=$?
echo
echo "== acindex ended with exit code $status"
[ "$status" -eq 0 ] || exit "$status"

board_bytes=$(wc -c < pcblist.txt)
index_bytes=$(wc -c < ac.idx)
echo "pcblist.txt  $board_bytes bytes, $((board_bytes / 164)) board records of 164 bytes"
echo "ac.idx       $index_bytes bytes, $((index_bytes / 6)) area index entries of 6 bytes"
echo "area index (code: first record):"
python3 - <<'PY'
index = open("ac.idx", "rb").read()
for i in range(0, len(index), 6):
    code = index[i + 1:i + 1 + min(index[i], 3)].decode("cp437")
    print("   %-3s : %d" % (code, int.from_bytes(index[i + 4:i + 6], "little", signed=True)))
PY

door_command="cd $run && MOS_DRIVE_C=$run $acdoor acdoor.cfg 'C:\\' LOCAL"
if [ ! -x "$acdoor" ]; then
    echo "== $acdoor is missing; run make first to try the door"
elif [ -t 0 ] && [ -t 1 ]; then
    echo
    echo "== acdoor in a local run on this data: try S and 212, I, D, H; Q leaves"
    sleep 2
    MOS_DRIVE_C="$run" "$acdoor" acdoor.cfg 'C:\' LOCAL
else
    echo
    echo "== to try the door on this data, run in a terminal of at least 80x24:"
    echo "   $door_command"
fi
