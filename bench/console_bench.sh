#!/usr/bin/env bash
# The local console as the sysop sees it: the time from starting a program in an 80x25 tmux pane
# until the pane shows the final screen of 1 MiB of text written through the kit's BIOS writer
# (console_write), against the same time for `cat` of the bytes of that final screen alone, in the
# same pane and the same run. Both times include starting the process and tmux drawing the pane,
# and are read the same way: the pane's text, captured in a loop, equals the final screen.
# Best of five of each; fails when the writer takes more than LIMIT (default 8) times as long.
# For comparison it also times `cat` of the whole 1 MiB, which makes the terminal itself scroll
# through every line (not a limit).
set -euo pipefail
writer=$ACDOOR_BUILD/bench/console_write
[ -x "$writer" ] || { echo "console_write not built: $writer"; exit 1; }
command -v tmux >/dev/null || { echo "tmux is missing"; exit 1; }
limit=${CONSOLE_LIMIT:-8}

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

python3 - "$sock" "$work" "$writer" "$limit" <<'PY'
import subprocess, sys, time
sock, work, writer, limit = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4])

def capture():
    return subprocess.run(["tmux", "-L", sock, "capture-pane", "-p"], capture_output=True).stdout

def run(command):
    # A clear screen first, so that the final screen of the run before cannot count.
    subprocess.run(["tmux", "-L", sock, "respawn-pane", "-k",
                    "printf '\\033[H\\033[2J'; " + command + "; sleep 600"], check=True)

def time_until(command, screens, bound=60.0):
    start = time.monotonic()
    run(command)
    while capture() not in screens:
        if time.monotonic() - start > bound:
            sys.exit("console: %s did not show the final screen within %d s" % (command, bound))
    return time.monotonic() - start

# The final screen, as cat of the whole text leaves it; the bytes of that screen alone.
run("cat %s/text" % work)
time.sleep(2)
final = capture()
rows = final.decode().split("\n")[:25]
with open(work + "/screen", "wb") as f:
    f.write("\r\n".join(rows).rstrip("\r\n").encode())
# The kit puts the terminal's cursor below the page when it ends, which scrolls the final screen
# up a line: that form shows that the final screen was there.
scrolled = ("\n".join(rows[1:] + [""]) + "\n").encode()
runs = {"writer": [], "screen": [], "whole": []}
for round in range(5):
    runs["screen"].append(time_until("cat %s/screen" % work, [final]))
    runs["writer"].append(time_until("env MOS_CONSOLE=tty " + writer, [final, scrolled]))
    runs["whole"].append(time_until("cat %s/text" % work, [final]))
best = {k: min(v) * 1000 for k, v in runs.items()}
ratio = best["writer"] / best["screen"]
print("console: final screen of 1 MiB through the BIOS writer shown after %.1f ms, cat of that "
      "screen's %d bytes %.1f ms, ratio %.2f (limit %.2f); cat of the whole 1 MiB %.1f ms"
      % (best["writer"], len(open(work + "/screen", "rb").read()), best["screen"], ratio, limit, best["whole"]))
sys.exit(0 if ratio <= limit else 1)
PY
