# acdoor under a Synchronet-style host: DOOR32.SYS comm type 2 names a loopback socket the door
# inherits, whose telnet the host has already taken out (the door leaves the line raw). A call the
# caller quits and a call the caller hangs up; the drop file and the node stay as the host left them.
# A caller log whose directory is missing leaves the call as it is.
set -u
source "$(dirname "$0")/lib/harness.bash"
source "$(dirname "$0")/lib/host_harness.bash"
host_node
drop=$'2\n{handle}\n115200\nSynchronet BBS for Linux  Version 3.22a\n7\nMary Smith\nMerry\n50\n45\n1\n1\n'

step=quit
host_call socket DOOR32.SYS "$drop"
remote_call_checks "Mary Smith" 45
caller_quits
files_left_alone DOOR32.SYS
[ ! -s "$caller_log" ] || fail "a quit call wrote the caller log: $(cat "$caller_log")"

step=hang-up
host_call socket DOOR32.SYS "$drop"
caller_hangs_up
files_left_alone DOOR32.SYS
log_has "Mary Smith Off Abnormally" || fail "no log-off line in the caller log"

step="caller log in a missing directory"
# The door makes no directory: the call runs and ends as before, standard error names the log's
# directory, and nothing is made.
caller_log="$work/nowhere/caller.log"
host_call socket DOOR32.SYS "$drop"
caller_hangs_up
grep -qF "DOS error [dir not found] on file [$work/nowhere/]" "$work/log" ||
    fail "standard error does not name the missing directory: $(cat "$work/log")"
[ ! -e "$work/nowhere" ] || fail "the door made the log's directory"
echo "ok: socket host"
