# acdoor under an ENiGMA-style host in socket mode: the host listens on a port of its own for this
# one run and the door connects back to it (MOS_COM1=tcp:127.0.0.1:PORT,raw; DOOR32.SYS handle
# -1). A call the caller quits and one the caller hangs up; the drop file stays as written.
set -u
source "$(dirname "$0")/lib/harness.bash"
source "$(dirname "$0")/lib/host_harness.bash"
host_node
drop=$'2\r\n-1\r\n115200\r\nMy Board\r\n1\r\nAnn Other\r\nAnnie\r\n10\r\n25\r\n1\r\n1\r\n'

step=quit
host_call connect DOOR32.SYS "$drop"
remote_call_checks "Ann Other" 25
caller_quits
files_left_alone DOOR32.SYS
[ ! -s "$caller_log" ] || fail "a quit call wrote the caller log: $(cat "$caller_log")"

step=hang-up
host_call connect DOOR32.SYS "$drop"
caller_hangs_up
files_left_alone DOOR32.SYS
log_has "Ann Other Off Abnormally" || fail "no log-off line in the caller log"
echo "ok: connect-back host"
