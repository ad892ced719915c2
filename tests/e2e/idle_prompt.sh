# acdoor idle at its main menu, in a remote run (a telnet caller who types nothing, the sysop's
# screen in tmux) and a local run side by side: over a few seconds each wakes about once a second
# (voluntary context switches of the process), not at every clock tick (18 a second). The bound
# is generous, so that a loaded machine cannot break it; the benchmark measures the real figure.
set -u
source "$(dirname "$0")/lib/harness.bash"
sample_node
cp -R "$node" "$work/node-local"
window=4
most_per_second=4

# start_door SESSION NODE PIDFILE LINE ARGS: the door in a tmux session of 80x25 on the node, COM1
# on LINE (empty: none); the shell writes its id to PIDFILE and execs the door, which keeps the id.
start_door() {
    tmux -L "$sock" -f /dev/null new-session -d -s "$1" -x 80 -y 25 \
        "cd '$2' && echo \$\$ > '$3' && exec env MOS_CONSOLE=tty MOS_DRIVE_C='$2' ${4:+MOS_COM1=$4} MOS_CLOCK=2026-12-23T10:05:00 timeout -k 3 --foreground 60 '$door' acdoor.cfg 'C:\\' $5 2>>'$work/log'"
}

step=start
port=$(free_port)
start_door sysop "$node" "$work/remote.pid" "tcp-listen:127.0.0.1:$port" ""
wait_for 10 bash -c "ss -ltn | grep -q '127.0.0.1:$port '" || fail "no listening port"
tmux -L "$sock" new-session -d -s caller -x 80 -y 25 "telnet 127.0.0.1 $port"
start_door local "$work/node-local" "$work/local.pid" "" LOCAL
wait_for 20 on_screen "Enter your choice" caller || fail "remote: no main menu"
wait_for 20 on_screen "Enter your choice" local || fail "local: no main menu"
sleep 1  # the prompts are drawn, the waits have begun

# The door runs under timeout(1), which the shell execs: the door is timeout's child.
door_pid() { pgrep -P "$(cat "$1")" | head -1; }
switches() { awk '/^voluntary_ctxt_switches/ { print $2 }' "/proc/$1/status"; }
step=window
remote=$(door_pid "$work/remote.pid") local=$(door_pid "$work/local.pid")
[ -n "$remote" ] && [ -n "$local" ] || fail "no door process"
r0=$(switches "$remote") l0=$(switches "$local")
sleep "$window"
r1=$(switches "$remote") l1=$(switches "$local")
on_screen "Enter your choice" caller || fail "remote: left the prompt"
on_screen "Enter your choice" local || fail "local: left the prompt"
for run in remote:$((r1 - r0)) local:$((l1 - l0)); do
    [ "${run#*:}" -le $((window * most_per_second)) ] ||
        fail "${run%%:*}: ${run#*:} wake-ups in $window s (at most $((window * most_per_second)))"
done
echo "ok: idle at the prompt, $((r1 - r0)) (remote) and $((l1 - l0)) (local) wake-ups in $window s"
