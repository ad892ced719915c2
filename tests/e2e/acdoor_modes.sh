#!/usr/bin/env bash
# What a mode of two letters ending in G does, as the README and acdoor(1) say: it turns off the
# kit's page-length "More:" of display files, and leaves the board listing's own "More:" after
# seven boards alone. Local runs in tmux at 80x25 on a scratch copy of the sample node whose
# acdata.a is longer than the caller's page length (23 lines); one run without a mode, one with NG.
set -u
source "$(dirname "$0")/lib/harness.bash"
sample_node
for i in $(seq 1 40); do printf 'area line %d\r\n' "$i"; done > acdata.a
kit_more="(Enter) or (Y)es, (N)o, (NS)non-stop?"
listing_more="More: (Enter), (Y)es, (N)o, (NS)Non-stop?"

shows() { screen | grep -qF -- "$1"; }
keys() { tmux -L "$sock" send-keys -t caller "$@"; }
answer() { keys "$1" Enter; wait_for 10 shows "$2" || fail "after '$1': no '$2'"; }

# mode (- for none)  the display file pauses
while read -r mode pauses; do
    step="mode $mode"
    arguments="acdoor.cfg 'C:\\'"
    [ "$mode" = - ] || arguments+=" $mode"
    rm -f "$work/log"
    tmux -L "$sock" kill-session -t caller 2>/dev/null || true
    tmux -L "$sock" -f /dev/null new-session -d -s caller -x 80 -y 25 \
        "cd '$node' && env MOS_CONSOLE=tty MOS_DRIVE_C='$node' timeout -k 3 --foreground 60 '$door' $arguments LOCAL 2>>'$work/log'; echo \"exit code \$?\" >> '$work/log'; sleep 60"
    wait_for 10 shows "Enter your choice" || fail "no main menu"

    answer d "Enter your Choice"
    if [ "$pauses" = yes ]; then
        answer a "$kit_more"
        shows "Press (Enter) to continue:" && fail "the display file ran on past its page"
        answer ns "area line 40"
        wait_for 10 shows "Press (Enter) to continue:" || fail "no end of the display file"
    else
        answer a "Press (Enter) to continue:"
        shows "area line 40" || fail "the display file did not run to its end"
        shows "$kit_more" && fail "a page-length pause in the display file"
    fi
    answer "" "Enter your Choice"
    answer q "Enter your choice"

    # The board listing pauses after seven boards whatever the mode.
    answer s "Enter area code to search for"
    answer 212 "$listing_more"
    answer n "Enter your choice"
    keys q Enter
    wait_for 10 in_log "exit code" || fail "the door did not end"
    in_log "exit code 0" || fail "exit code is not 0: $(cat "$work/log")"
done <<'MODES'
- yes
NG no
MODES
echo "ok: modes"
