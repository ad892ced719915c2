# acdoor under a host that runs the door on a pty as its standard input and output: DOOR32.SYS
# comm type 2 with handle 0 (Mystic), with handle -1 (ENiGMA's stdio mode), comm type 0 with
# handle -1 and bare LF (Synchronet's Standard I/O). For each, a call the caller quits and one the
# caller hangs up, with the line taken away as that host does it: Mystic closes the pty (here one
# that is not the door's controlling terminal, so no hang-up signal comes at all), ENiGMA sends
# SIGHUP and keeps the pty open, Synchronet sends SIGHUP with the pty open and SIGTERM 5 s later
# if the door is still there (it must not be); in each the door ends at once, without waiting for a
# carrier to come back on a line the host has taken away. The host asks the caller's terminal type
# first, as these hosts do at log-on, and sends tmux's telnet (a UTF-8 terminal) UTF-8: the help's
# box arrives so. The drop file and the node stay as the host left them.
set -u
source "$(dirname "$0")/lib/harness.bash"
source "$(dirname "$0")/lib/host_harness.bash"
host_node
mystic=$'2\r\n0\r\n38400\r\nMystic BBS v1.10\r\n3\r\nJoe Remote\r\nJoey\r\n20\r\n33\r\n1\r\n2\r\n'
enigma=$'2\n-1\n115200\nMy Board\n1\n\nNuSkooler\n255\n546\n1\n2\n'
synchronet=$'0\n-1\n115200\nSynchronet\n4\nSam Sysop\nSam\n90\n41\n1\n2\n'

# host  ending  name  minutes
while read -r host hangup name minutes; do
    name=${name//_/ }
    text=${!host}
    export BBS_HOST_HANGUP=$hangup
    for ending in quit hang-up; do
        step="$host, $ending ($hangup)"
        host_call pty door32.sys "$text"
        remote_call_checks "$name" "$minutes"
        grep "^caller terminal " "$work/log" | tail -1 | grep -qE "^caller terminal (SCREEN|TMUX).*, utf8$" ||
            fail "the host took the caller's terminal for: $(grep "^caller terminal " "$work/log" | tail -1)"
        if [ "$ending" = quit ]; then
            caller_quits
            [ ! -s "$caller_log" ] || fail "a quit call wrote the caller log: $(cat "$caller_log")"
        else
            caller_hangs_up
            ! grep -q "host sent" "$work/log" || fail "the door outlived the hang-up: $(grep "host sent" "$work/log")"
            log_has "(2) $name Off Abnormally" || fail "no log-off line in the caller log"
        fi
        files_left_alone door32.sys
    done
done <<'HOSTS'
mystic     close        Joe_Remote 33
enigma     sighup       NuSkooler  546
synchronet sighup       Sam_Sysop  41
HOSTS
unset BBS_HOST_HANGUP
echo "ok: stdio host"
