# A local console that would be the caller's line runs headless: the door in a tmux pane with
# COM1 on that same terminal, once as stdio with MOS_CONSOLE=tty forced, once as the pane's
# /dev/pts path with the console left to its default. Standard error (a file here, as BBS
# software keeps it) says why; the caller's F5 is only keys on the line, never the sysop's shell.
# The pane is put in raw mode first, as BBS software hands a door its line.
set -u
source "$(dirname "$0")/lib/harness.bash"
sample_node
cp -R "$node" "$work/pristine"
printf '#!/bin/sh\ntouch %s/shell-ran\n' "$work" > "$work/shell.sh"
chmod +x "$work/shell.sh"

run=0
for wiring in "MOS_CONSOLE=tty MOS_COM1=stdio" "MOS_COM1=\$(tty)"; do
    step=$wiring
    pane=caller$((++run))
    rm -rf "$node" "$work/shell-ran" "$work/err" && cp -R "$work/pristine" "$node" && : > "$work/log"
    tmux -L "$sock" -f /dev/null new-session -d -s "$pane" -x 80 -y 25 \
        "stty raw -echo; cd '$node' && env $wiring MOS_DRIVE_C='$node' MOS_CLOCK=2026-12-23T10:05:00 COMSPEC='$work/shell.sh' timeout --foreground 60 '$door' acdoor.cfg 'C:\\' 2> '$work/err'; echo \"exit code \$?\" >> '$work/log'; sleep 60"
    wait_for 10 on_screen "Enter your choice" "$pane" || fail "no main menu"
    grep -qxF "The local console runs headless: this terminal is COM1's line." "$work/err" ||
        fail "standard error: $(cat "$work/err")"
    tmux -L "$sock" send-keys -t "$pane" F5
    tmux -L "$sock" send-keys -t "$pane" Enter
    tmux -L "$sock" send-keys -t "$pane" q Enter
    wait_for 10 in_log "exit code" || fail "the door did not end"
    in_log "exit code 0" || fail "$(cat "$work/log")"
    [ ! -e "$work/shell-ran" ] || fail "the caller's F5 started the sysop's shell"
done
echo "ok: a console on the caller's line runs headless and says so"
