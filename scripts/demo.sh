#!/usr/bin/env bash
# make demo: indexes the bundled sample bulletin with the release build of acindex, in demo-run/
# under the repository, answering its two questions from a pipe, and sums up the two files.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
acindex=${ACDOOR_BUILD:-$root/build}/acindex
[ -x "$acindex" ] || { echo "demo: $acindex is missing; run make first" >&2; exit 1; }

run=$root/demo-run
rm -rf "$run"
mkdir -p "$run"
cp -R "$root/sample/." "$run/"
cd "$run"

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
