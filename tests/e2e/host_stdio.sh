# acdoor under a host that runs the door on a pty as its standard input and output: DOOR32.SYS
# comm type 2 with handle 0 (Mystic) and with handle -1 (ENiGMA's stdio mode). For each, a call the
# caller quits and one the caller hangs up (the host closes the pty and sends SIGHUP); the drop
# file and the node stay as the host left them.
set -u
source "$(dirname "$0")/lib/harness.bash"
source "$(dirname "$0")/lib/host_harness.bash"
host_node
mystic=$'2\r\n0\r\n38400\r\nMystic BBS v1.10\r\n3\r\nJoe Remote\r\nJoey\r\n20\r\n33\r\n1\r\n2\r\n'
enigma=$'2\n-1\n115200\nMy Board\n1\n\nNuSkooler\n255\n546\n1\n2\n'

for host in mystic enigma; do
    if [ "$host" = mystic ]; then text=$mystic name="Joe Remote" minutes=33
    else text=$enigma name=NuSkooler minutes=546; fi
    for ending in quit hang-up; do
        step="$host, $ending"
        host_call pty door32.sys "$text"
        remote_call_checks "$name" "$minutes"
        if [ "$ending" = quit ]; then
            caller_quits
            [ ! -s "$caller_log" ] || fail "a quit call wrote the caller log: $(cat "$caller_log")"
        else
            caller_hangs_up
            log_has "(2) $name Off Abnormally" || fail "no log-off line in the caller log"
        fi
        files_left_alone door32.sys
    done
done
echo "ok: stdio host"
