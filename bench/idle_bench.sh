#!/usr/bin/env bash
# What an idle door costs the host: acdoor at its main menu prompt with a telnet caller who types
# nothing (remote run, the sysop's screen in a tmux pane), acdoor in a local run in tmux, and a
# process in the kit's delay_ms, all measured over the same window (IDLE_SECONDS, default 60)
# against two references in the same run: `sleep` (no wake-ups at all) and poll_idle, a process
# that wakes from poll() once a second and does nothing else (the cost of a bare wake-up).
#   wake-ups a second: voluntary context switches (/proc/PID/status) over the window;
#   CPU: utime + stime of /proc/PID/stat (clock ticks) and, to the nanosecond, the time on a CPU
#        of /proc/PID/schedstat, over the window.
# Limits for the three kit processes: at most 2 wake-ups a second, at most 0.03 % of one core by
# either count.
set -euo pipefail
: "${ACDOOR_SOURCE:?}" "${ACDOOR_BUILD:?}"
window=${IDLE_SECONDS:-60}
waiter=$ACDOOR_BUILD/bench/idle_wait poller=$ACDOOR_BUILD/bench/poll_idle
for program in "$waiter" "$poller"; do
    [ -x "$program" ] || { echo "idle: $program not built (configure with -DBENCH=ON)"; exit 1; }
done
for tool in tmux telnet; do command -v $tool >/dev/null || { echo "idle: $tool is missing"; exit 1; }; done

# The scratch directory $work, the tmux server $sock, the sample node.
source "$ACDOOR_SOURCE/tests/e2e/lib/harness.bash"
sample_node
cp -R "$node" "$work/node-local"
background=(demo_pid sleep_pid poller_pid waiter_pid)

# start_door SESSION NODE PIDFILE LINE ARGS: the door in a tmux session of 80x25 on the node, COM1
# on LINE (empty: none); the shell writes its id to PIDFILE and execs the door, which keeps the id.
start_door() {
    tmux -L "$sock" -f /dev/null new-session -d -s "$1" -x 80 -y 25 \
        "cd '$2' && echo \$\$ > '$3' && exec env MOS_CONSOLE=tty MOS_DRIVE_C='$2' ${4:+MOS_COM1=$4} MOS_CLOCK=2026-12-23T10:05:00 '$door' acdoor.cfg 'C:\\' $5 2>>'$work/log'"
}
port=$(free_port)
start_door sysop "$node" "$work/remote.pid" "tcp-listen:127.0.0.1:$port" ""
wait_for 10 bash -c "ss -ltn | grep -q '127.0.0.1:$port '" || fail "no listening port"
tmux -L "$sock" new-session -d -s caller -x 80 -y 25 "telnet 127.0.0.1 $port"
start_door local "$work/node-local" "$work/local.pid" "" LOCAL
wait_for 20 on_screen "Enter your choice" caller || fail "remote: the caller has no main menu"
wait_for 20 on_screen "Enter your choice" local || fail "local: no main menu"
sleep 100000 & sleep_pid=$!
"$poller" & poller_pid=$!
MOS_CONSOLE=none "$waiter" 100000000 </dev/null >/dev/null & waiter_pid=$!
remote_pid=$(cat "$work/remote.pid") local_pid=$(cat "$work/local.pid")
sleep 1  # the prompts have been drawn; the waits have begun

# sample PID: voluntary switches, clock ticks on a CPU, ns on a CPU.
sample() {
    local pid=$1 vol stat
    vol=$(awk '/^voluntary_ctxt_switches/ { print $2 }' "/proc/$pid/status")
    stat=$(sed 's/.*) //' "/proc/$pid/stat" | awk '{ print $12 + $13 }')  # utime + stime
    echo "$vol $stat $(cut -d' ' -f1 "/proc/$pid/schedstat")"
}
names=(sleep poll_idle delay_ms remote local)
pids=("$sleep_pid" "$poller_pid" "$waiter_pid" "$remote_pid" "$local_pid")
declare -a before
for i in "${!pids[@]}"; do before[i]=$(sample "${pids[i]}"); done
start_ns=$(date +%s%N)
sleep "$window"
declare -a after
for i in "${!pids[@]}"; do after[i]=$(sample "${pids[i]}"); done
end_ns=$(date +%s%N)
on_screen "Enter your choice" caller || fail "remote: the caller left the prompt during the window"
on_screen "Enter your choice" local || fail "local: the door left the prompt during the window"

status=0
hz=$(getconf CLK_TCK)
for i in "${!pids[@]}"; do
    read -r v0 t0 n0 <<< "${before[i]}"
    read -r v1 t1 n1 <<< "${after[i]}"
    # Limits for the kit's processes: 2 wake-ups a second and 0.03 % of a core by either count.
    awk -v name="${names[i]}" -v v=$((v1 - v0)) -v t=$((t1 - t0)) -v n=$((n1 - n0)) \
        -v wall_ns=$((end_ns - start_ns)) -v hz="$hz" 'BEGIN {
        wall = wall_ns / 1e9
        by_ticks = t / hz / wall * 100
        # A tick count of 0 only bounds the share: below one tick over the window.
        stat = (t > 0) ? sprintf("%.4f", by_ticks) : sprintf("<%.4f", 1 / hz / wall * 100)
        per_wake = (v > 0) ? n / v / 1e3 : 0
        printf "idle %-9s %6.2f wake-ups/s (%d in %.1f s), CPU %.5f %% by schedstat (%.2f ms, %.1f us a wake-up), %s %% by /proc/PID/stat (%d ticks of 1/%d s)\n",
            name, v / wall, v, wall, n / wall_ns * 100, n / 1e6, per_wake, stat, t, hz
        if (name == "sleep" || name == "poll_idle") exit 0
        if (v / wall <= 2 && n / wall_ns * 100 <= 0.03 && by_ticks <= 0.03) exit 0
        printf "idle: %s over its limit (2 wake-ups/s, 0.03 %% of a core)\n", name
        exit 1 }' || status=1
done
exit $status
