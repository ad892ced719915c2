#!/usr/bin/env bash
# 1 MiB of text through the BIOS writer on the tty console, against cat of the same bytes, both in
# the same tmux pane of 80x25 in the same run. Prints the best of three of each and the ratio;
# fails when the writer takes more than twice as long as cat.
set -euo pipefail
writer=$ACDOOR_BUILD/bench/console_write
[ -x "$writer" ] || { echo "console_write not built: $writer"; exit 1; }
command -v tmux >/dev/null || { echo "tmux is missing"; exit 1; }

# The scratch directory $work and the tmux server $sock of the end-to-end scripts.
source "$(dirname "$0")/../tests/e2e/lib/harness.bash"

# The same bytes console_write writes.
python3 - "$work/text" <<'PY'
import sys
total = 1 << 20
out = bytearray()
n = 0
while len(out) < total:
    out += b"%07d the quick brown fox jumps over the lazy dog; pack my box with five dozen jugs\r\n" % n
    n += 1
open(sys.argv[1], "wb").write(out[:total])
PY

tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 "sleep 600"

# Runs the command in the pane; its wall time in ms lands in the named file.
timed() {
    local name=$1 command=$2 deadline=$((SECONDS + 120))
    rm -f "$work/$name"
    tmux -L "$sock" respawn-pane -k \
        "s=\$(date +%s%N); $command; e=\$(date +%s%N); echo \$(( (e - s) / 1000000 )) > $work/$name.tmp; mv $work/$name.tmp $work/$name; sleep 600"
    until [ -s "$work/$name" ]; do
        [ $SECONDS -lt $deadline ] || { echo "$name did not finish"; exit 1; }
        sleep 0.05
    done
    cat "$work/$name"
}

best_cat=999999 best_writer=999999
for round in 1 2 3; do
    t=$(timed cat "cat $work/text")
    [ "$t" -lt "$best_cat" ] && best_cat=$t
    t=$(timed writer "env MOS_CONSOLE=tty $writer")
    [ "$t" -lt "$best_writer" ] && best_writer=$t
done
ratio=$(awk -v w="$best_writer" -v c="$best_cat" 'BEGIN { printf "%.2f", (c > 0 ? w / c : 0) }')
echo "console: 1 MiB through the BIOS writer ${best_writer} ms, cat ${best_cat} ms, ratio ${ratio} (limit 2.00)"
awk -v r="$ratio" 'BEGIN { exit !(r <= 2.0) }' || { echo "console writer slower than twice cat"; exit 1; }
