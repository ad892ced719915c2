# acdoor from DOOR.SYS and from DORINFO1.DEF with a local login (COM0): the door's own screen,
# status rows and all, is the node's terminal, here a pty that the host relays to a telnet caller.
# The status rows show the caller's name and minutes left as the drop file gives them. A call the
# caller quits and one the caller hangs up; the drop file and the node stay as the host left them.
set -u
source "$(dirname "$0")/lib/harness.bash"
source "$(dirname "$0")/lib/host_harness.bash"
host_node
door_env=(MOS_CONSOLE=tty TERM=ansi)
lines() { local IFS=$'\n'; printf '%s\r\n' "$@"; }
door_sys=$(lines COM0: 0 8 1 0 Y N Y Y "Sue Local" "Springfield, IL" 555-123-4567 555-765-4321 X 80 12 \
    12/20/26 2400 40 GR 24 N 1 1 12/31/99 5)
dorinfo=$(lines "My BBS" JOE SYSOP COM0 "0 BAUD,N,8,1" 0 SUE LOCAL HOMETOWN 1 80 40 -1)

step="DOOR.SYS, quit"
host_call pty DOOR.SYS "$door_sys"$'\r\n'
wait_for 10 shows "Sue Local" || fail "the status rows do not show the caller"
screen caller | tail -2 | grep -q "Sue Local" || fail "the caller is not on the status rows"
answer h "Sue Local has 40 minutes left"
answer "" "Enter your choice"
caller_quits
files_left_alone DOOR.SYS

step="DORINFO1.DEF, hang-up"
rm -f "$node_dir/DOOR.SYS"
host_call pty DORINFO1.DEF "$dorinfo"$'\r\n'
answer h "SUE LOCAL has 40 minutes left"
answer "" "Enter your choice"
caller_hangs_up
files_left_alone DORINFO1.DEF
log_has "SUE LOCAL Off Abnormally" || fail "no log-off line in the caller log"
echo "ok: local logins"
