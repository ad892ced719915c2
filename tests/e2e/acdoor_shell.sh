# The sysop's shell (F5) in a local run, as the sysop sees it in tmux at 80x25, on a host with deep
# paths: the door directory's DOS name is 60 characters long and COMSPEC's host path longer still.
# While the shell runs, "Type EXIT to return to ..." stays on the sysop's terminal; afterwards the
# call goes on (help, then the way out), the USERS record is written back and the exit code is 0.
# A COMSPEC that cannot start says so on the screen, and the call goes on as well.
set -u
source "$(dirname "$0")/lib/harness.bash"
sample_node

# The door's own files move down to a deep directory; PCBoard's stay in C:\ (the node).
deep="$node/bbs_directory_of_the_sysop/nodes_and_doors/area_code_door"
mkdir -p "$deep"
mv acdoor.cfg acdata.a acdata.n tr09hel.p pcblist.txt ac.idx "$deep/"
tools="$work/the_sysops_own_tools_for_this_node/and_for_its_doors"
mkdir -p "$tools"
shell="$tools/the_shell_the_sysop_steps_out_to.sh"
# The shell: it says it ran, then waits (bounded) until the script lets it end.
printf '#!/bin/sh\necho ran > "%s/shell_ran"\ni=0\nwhile [ ! -e "%s/go" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done\n' \
    "$work" "$work" > "$shell"
chmod +x "$shell"

shows() { screen | grep -qF -- "$1"; }
keys() { tmux -L "$sock" send-keys -t caller "$@"; }
answer() { keys "$1" Enter; wait_for 10 shows "$2" || fail "after '$1': no '$2'"; }
# run COMSPEC: the door in a local run from the deep directory, in a fresh tmux session.
run() {
    : > "$work/log"
    tmux -L "$sock" kill-server 2>/dev/null
    touch -d '2020-01-01 00:00' "$node/USERS"
    rm -f "$node/CALLER"
    tmux -L "$sock" -f /dev/null new-session -d -s caller -x 80 -y 25 \
        "cd '$deep' && env COMSPEC='$1' MOS_CONSOLE=tty MOS_DRIVE_C='$node' timeout -k 3 --foreground 60 '$door' acdoor.cfg 'C:\\' LOCAL 2>>'$work/log'; echo \"exit code \$?\" >> '$work/log'; sleep 60"
    wait_for 10 shows "Enter your choice" || fail "no main menu"
}
# ends: the call goes on after the shell and ends in order.
ends() {
    answer h "How to use the area code door"
    answer "" "Enter your choice"
    keys q Enter
    wait_for 10 in_log "exit code" || fail "the door did not end"
    in_log "exit code 0" || fail "exit code is not 0"
    [ "$(stat -c %Y "$node/USERS")" -gt "$(date -d '2020-01-02' +%s)" ] || fail "USERS record not written back"
    [ ! -e "$deep/\$door.err" ] || fail "a fatal exit: $(cat "$deep/\$door.err")"
}

step=shell
[ "${#shell}" -gt 64 ] || fail "COMSPEC is only ${#shell} characters"
run "$shell"
keys F5
wait_for 10 test -e "$work/shell_ran" || fail "the shell did not start"
wait_for 5 shows "Type EXIT to return to " || fail "the notice is not on the sysop's terminal"
shows "Sysop exited to DOS at" || fail "the log line is not on the sysop's terminal"
touch "$work/go"
wait_for 10 grep -q "Sysop back from DOS at" "$node/CALLER" || fail "no return from the shell"
ends
echo "ok: shell with deep paths"

step=no-shell
run "$work/no/such/shell"
keys F5
wait_for 10 shows "The shell could not be started: $work/no/such/shell" || fail "no word of the shell that did not start"
wait_for 10 grep -q "Sysop back from DOS at" "$node/CALLER" || fail "no return from the shell"
ends
echo "ok: a shell that cannot start"
