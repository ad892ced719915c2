# acdoor under a Mystic-style host: the door runs on a pty that is its standard input and output,
# and DOOR32.SYS says comm type 2 with handle 0 (ENiGMA's stdio mode writes handle -1: the second
# call). A call the caller quits and one the caller hangs up (the host closes the pty and sends
# SIGHUP); the drop file and the node stay as the host left them.
set -u
source "$(dirname "$0")/lib/harness.bash"
source "$(dirname "$0")/lib/host_harness.bash"
host_node

step="quit, handle 0"
host_call pty door32.sys $'2\r\n0\r\n38400\r\nMystic BBS v1.10\r\n3\r\nJoe Remote\r\nJoey\r\n20\r\n33\r\n1\r\n2\r\n'
remote_call_checks "Joe Remote" 33
caller_quits
files_left_alone door32.sys
[ ! -s "$caller_log" ] || fail "a quit call wrote the caller log: $(cat "$caller_log")"

step="hang-up, handle -1"
host_call pty door32.sys $'2\n-1\n115200\nMy Board\n1\n\nNuSkooler\n255\n546\n1\n2\n'
answer h "NuSkooler has 546 minutes left"
answer "" "Enter your choice"
caller_hangs_up
files_left_alone door32.sys
log_has "(2) NuSkooler Off Abnormally" || fail "no log-off line in the caller log"
echo "ok: stdio host"
