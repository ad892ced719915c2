# acdoor from a PCBOARD.SYS named by its path, as Synchronet and WWIV write it: no PCBOARD.DAT and
# no USERS beside it, the caller on a socket the host hands over (MOS_COM1=fd:N from the host's
# command line). The door runs with default settings and writes back PCBOARD.SYS alone: as it was
# but for the minutes left after a quit, with the caller part blank after a hang-up. The caller
# sees the minutes Synchronet's and WWIV's own PCBOARD.SYS leave him.
set -u
source "$(dirname "$0")/lib/harness.bash"
source "$(dirname "$0")/lib/host_harness.bash"
host_node
door_env=("MOS_COM1=fd:{handle}")
sys_field() { dd if="$node_dir/PCBOARD.SYS" bs=1 skip="$1" count="$2" 2>/dev/null; }
# The sample's caller, with the port speed equal to the connect speed as a host's socket has it
# (so the hang-up does not wait for a modem's buffer to drain).
sys="$work/PCBOARD.SYS"
cp "$ACDOOR_SOURCE/sample/PCBOARD.SYS" "$sys"
printf '9600 ' | dd of="$sys" bs=1 seek=13 conv=notrunc 2>/dev/null

step=quit
host_call_file socket PCBOARD.SYS "$sys"
remote_call_checks "JOHN CALLER" 60
caller_quits
[ "$(ls -A "$node_dir")" = PCBOARD.SYS ] || fail "the node directory holds more: $(ls -A "$node_dir")"
[ "$(stat -c %s "$node_dir/PCBOARD.SYS")" = 128 ] || fail "PCBOARD.SYS changed size"
cmp -s -n 109 "$node_dir/PCBOARD.SYS" "$sys" || fail "PCBOARD.SYS changed before the minutes left"
[ "$(sys_field 84 11)" = "JOHN CALLER" ] || fail "the caller's name is gone"
[ ! -s "$caller_log" ] || fail "a quit call wrote the caller log: $(cat "$caller_log")"

step=hang-up
rm -f "$node_dir"/*
host_call_file socket PCBOARD.SYS "$sys"
caller_hangs_up
[ "$(ls -A "$node_dir")" = PCBOARD.SYS ] || fail "the node directory holds more: $(ls -A "$node_dir")"
[ "$(sys_field 0 9)" = "$(head -c 9 "$sys")" ] || fail "PCBOARD.SYS lost its flags"
[ "$(sys_field 9 119 | tr -d ' ')" = "" ] || fail "the caller part is not blank"
log_has "JOHN CALLER Off Abnormally" || fail "no log-off line in the caller log"
cmp -s "$node/PCBOARD.SYS" "$ACDOOR_SOURCE/sample/PCBOARD.SYS" || fail "the door directory's PCBOARD.SYS changed"
cmp -s "$node/USERS" "$ACDOOR_SOURCE/sample/USERS" || fail "the door directory's USERS changed"
# The caller's time as the hosts write it (host_sys of lib/host_harness.bash).
for host in synchronet wwiv; do
    step="$host's time"
    rm -f "$node_dir"/*
    host_sys "$host" "$work/host.sys"
    host_call_file socket PCBOARD.SYS "$work/host.sys"
    answer s "Enter area code to search for"
    answer 212 "More: (Enter), (Y)es, (N)o, (NS)Non-stop?"
    case $host in
        synchronet) shown="(5 used, 55 left) More:" left=55 ;;
        wwiv) shown="(0 used, 45 left) More:" left=45 ;;
    esac
    shows "$shown" || fail "caller: no '$shown'"
    answer n "Enter your choice"
    answer h "MARY CALLER has $left minutes left"
    answer "" "Enter your choice"
    caller_quits
    cmp -s -n 109 "$node_dir/PCBOARD.SYS" "$work/host.sys" || fail "the host's PCBOARD.SYS changed before the minutes left"
    cmp -s -i 111 "$node_dir/PCBOARD.SYS" "$work/host.sys" || fail "the host's PCBOARD.SYS changed after the minutes left"
done
echo "ok: PCBOARD.SYS host"
