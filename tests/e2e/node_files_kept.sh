# PCBOARD.SYS as the host set it up: a call that ends by a carrier loss writes it back with the
# mode it had (0600) and its owner (as root: another user's file stays that user's, group and
# all). In a node directory that takes no new file (read-only, or, for root whom permissions do
# not stop, a directory in the way of PCBOARD.$$$), PCBOARD.SYS is written in place with one
# warning line on standard error, so that it says what USERS and the caller log say: the caller
# logged off. Exit code 0 both times.
set -u
source "$(dirname "$0")/lib/harness.bash"
lib="$ACDOOR_SOURCE/tests/reliability/lib"
node="$work/node"
python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import door; door.make_node(sys.argv[2])' \
    "$lib" "$node" || fail "no node"
# restore: the node directory writable again, so that the scratch directory can be removed.
trap 'chmod 755 "$node" 2>/dev/null; harness_cleanup' EXIT

# call CASE: a call on the node that ends with the caller's FIN at the main menu; the files must
# tell that the caller logged off, and the case's checks must hold.
call() {
    python3 - "$lib" "$node" "$1" <<'PY'
import os, stat, sys
sys.path.insert(0, sys.argv[1])
import door
node, case = sys.argv[2], sys.argv[3]
sys_path = os.path.join(node, "PCBOARD.SYS")
before = os.stat(sys_path)
call = door.Call(node)
try:
    call.expect("Enter your choice")
    call.cut()
    code = call.wait(20)
    err = call.stderr()
finally:
    call.close()
if code != 0:
    sys.exit("exit code %d; standard error %r" % (code, err))
try:
    got = door.story(node)
except door.Failure as e:
    sys.exit("files: %s" % e)
if got != "out":
    sys.exit("files say %s; standard error %r" % (got, err))
after = os.stat(sys_path)
if stat.S_IMODE(after.st_mode) != stat.S_IMODE(before.st_mode):
    sys.exit("PCBOARD.SYS mode %o, was %o" % (stat.S_IMODE(after.st_mode), stat.S_IMODE(before.st_mode)))
if (after.st_uid, after.st_gid) != (before.st_uid, before.st_gid):
    sys.exit("PCBOARD.SYS owner %d:%d, was %d:%d" % (after.st_uid, after.st_gid, before.st_uid, before.st_gid))
notice = [line for line in err.splitlines() if "PCBOARD" in line]
if case == "kept":
    if notice:
        sys.exit("standard error: %r" % err)
    if os.path.exists(os.path.join(node, "PCBOARD.$$$")):
        sys.exit("PCBOARD.$$$ left behind")
else:
    expected = "Warning: DOS error [access denied] on file [C:\\PCBOARD.$$$]: C:\\PCBOARD.SYS written in place!"
    if notice != [expected]:
        sys.exit("standard error: %r" % err)
    if after.st_ino != before.st_ino:
        sys.exit("PCBOARD.SYS was replaced, not written in place")
PY
}
reset() { python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import door; door.reset_node(sys.argv[2])' "$lib" "$node"; }

step="mode and owner kept"
reset
chmod 600 "$node/PCBOARD.SYS"
[ "$(id -u)" = 0 ] && { chown 65534:65534 "$node/PCBOARD.SYS" || fail "no chown as root"; }
call kept || fail "PCBOARD.SYS not kept as it was set up"
echo "ok: PCBOARD.SYS written back $(stat -c '%a %u:%g' "$node/PCBOARD.SYS")"

step="no new file in the node directory"
reset
chmod 640 "$node/PCBOARD.SYS"
touch "$node/CALLER"  # the caller log is there; only a new file cannot be made
if [ "$(id -u)" = 0 ]; then
    mkdir "$node/PCBOARD.\$\$\$"
    way="a directory named PCBOARD.\$\$\$"
else
    chmod 555 "$node"
    way="a read-only node directory"
fi
call in-place || fail "PCBOARD.SYS not written in place ($way)"
chmod 755 "$node"
rmdir "$node/PCBOARD.\$\$\$" 2>/dev/null
echo "ok: $way: PCBOARD.SYS written in place, logged off as USERS and the caller log say"
