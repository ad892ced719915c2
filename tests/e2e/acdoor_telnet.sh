# acdoor in a remote run: the sample node with COM1 on tcp-listen at 127.0.0.1 and Debian's
# telnet as the caller, the node's local screen in a second tmux session. The caller searches 212
# and stops at the first More with N, looks at the help and leaves; the sysop's screen shows the
# same listing; PCBOARD.SYS and the caller's USERS record are written back, exit code 0.
set -u
source "$(dirname "$0")/lib/harness.bash"
sample_node
sys_before=$(md5sum < PCBOARD.SYS)
touch -d '2020-01-01 00:00' PCBOARD.SYS USERS

shows() { screen "$1" | grep -qF -- "$2"; }
count() { screen "$1" | grep -cF -- "$2"; }
# answer TEXT EXPECTED: the caller types TEXT and Enter, then both screens show EXPECTED.
answer() {
    tmux -L "$sock" send-keys -t caller "$1" Enter
    wait_for 10 shows caller "$2" || fail "caller, after '$1': no '$2'"
    wait_for 5 shows sysop "$2" || fail "sysop, after '$1': no '$2'"
}

step=start
port=$(free_port)
# The sample caller logged on at 10:00 with 60 minutes: the clock starts five minutes later.
tmux -L "$sock" -f /dev/null new-session -d -s sysop -x 80 -y 25 \
    "cd '$node' && env MOS_CONSOLE=tty MOS_DRIVE_C='$node' MOS_COM1=tcp-listen:127.0.0.1:$port MOS_CLOCK=2026-12-23T10:05:00 timeout -k 3 --foreground 60 '$door' acdoor.cfg 'C:\\' 2>>'$work/log'; echo \"exit code \$?\" >> '$work/log'; sleep 60"
wait_for 10 bash -c "ss -ltn | grep -q '127.0.0.1:$port '" || fail "no listening port"
tmux -L "$sock" new-session -d -s caller -x 80 -y 25 "telnet 127.0.0.1 $port"
wait_for 10 shows caller "Enter your choice" || fail "caller: no main menu"
wait_for 5 shows sysop "Enter your choice" || fail "sysop: no main menu"
shows caller "PCBoard Bulletin Board List" || fail "caller: no banner"

step=search
answer s "Enter area code to search for"
answer 212 "More: (Enter), (Y)es, (N)o, (NS)Non-stop?"
[ "$(count caller "(212) ")" = 7 ] || fail "caller: the first page does not hold seven boards"
screen caller | grep -qF "(5 used, 55 left) More:" || fail "caller: not 5 used and 55 left before More"
answer n "Enter your choice"
shows caller "Press (Enter) to continue:" && fail "N went through Press (Enter)"

step=help
answer h "How to use the area code door"
answer "" "Enter your choice"

step=exit
tmux -L "$sock" send-keys -t caller q Enter
wait_for 10 in_log "exit code" || fail "the door did not end"
in_log "exit code 0" || fail "exit code is not 0"
[ "$(stat -c %Y PCBOARD.SYS)" -gt "$(date -d '2020-01-02' +%s)" ] || fail "PCBOARD.SYS not written back"
[ "$(stat -c %s PCBOARD.SYS)" = 128 ] || fail "PCBOARD.SYS changed size"
[ "$(md5sum < PCBOARD.SYS)" != "$sys_before" ] || fail "PCBOARD.SYS written back unchanged (minutes left)"
[ "$(head -c 4 PCBOARD.SYS)" = "-1 0" ] || fail "PCBOARD.SYS lost its head"
[ "$(dd if=PCBOARD.SYS bs=1 skip=84 count=11 2>/dev/null)" = "JOHN CALLER" ] || fail "caller's name gone"
[ "$(stat -c %s USERS)" = 800 ] || fail "USERS changed size"
[ "$(stat -c %Y USERS)" -gt "$(date -d '2020-01-02' +%s)" ] || fail "USERS record not written back"
cmp -s -n 400 USERS "$ACDOOR_SOURCE/sample/USERS" || fail "the sysop's record 1 changed"
[ "$(dd if=USERS bs=1 skip=400 count=11 2>/dev/null)" = "JOHN CALLER" ] || fail "caller's record lost its name"
[ ! -e '$door.err' ] || fail "a fatal exit: $(cat '$door.err')"
echo "ok: remote run"
