# acdoor from DOOR.SYS and from DORINFO1.DEF with a local login (COM0): the door's own screen,
# status rows and all, is the node's terminal, here a pty that the host relays to a telnet caller.
# The status rows and the help file's macros show the caller's name and minutes left as the drop
# file gives them. For each file a call the caller quits and one the caller hangs up; the drop file
# and the node stay as the host left them.
set -u
source "$(dirname "$0")/lib/harness.bash"
source "$(dirname "$0")/lib/host_harness.bash"
host_node
door_env=(MOS_CONSOLE=tty TERM=ansi)
lines() { printf '%s\r\n' "$@"; }
door_sys=$(lines COM0: 0 8 1 0 Y N Y Y "Sue Local" "Springfield, IL" 555-123-4567 555-765-4321 X 80 12 \
    12/20/26 2400 40 GR 24 N 1 1 12/31/99 5)
dorinfo=$(lines "My BBS" JOE SYSOP COM0 "0 BAUD,N,8,1" 0 SUE LOCAL HOMETOWN 1 80 40 -1)

for file in DOOR.SYS DORINFO1.DEF; do
    if [ "$file" = DOOR.SYS ]; then text=$door_sys name="Sue Local"; else text=$dorinfo name="SUE LOCAL"; fi
    for ending in quit hang-up; do
        step="$file, $ending"
        rm -f "$node_dir"/*
        host_call pty "$file" "$text"$'\r\n'
        if [ "$ending" = quit ]; then  # the status rows come back at the next status second
            wait_for 10 shows "$name" || fail "the status rows do not show the caller"
            screen caller | tail -2 | grep -qF "$name" || fail "the caller is not on the status rows"
        fi
        answer h "$name has 40 minutes left"
        answer "" "Enter your choice"
        if [ "$ending" = quit ]; then
            caller_quits
            [ ! -s "$caller_log" ] || fail "a quit call wrote the caller log: $(cat "$caller_log")"
        else
            caller_hangs_up
            log_has "$name Off Abnormally" || fail "no log-off line in the caller log"
        fi
        files_left_alone "$file"
    done
done
echo "ok: local logins"
