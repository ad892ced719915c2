#!/usr/bin/env bash
# make install into a scratch DESTDIR from a release build of its own: every file lands under
# DESTDIR/PREFIX and nowhere else; the installed acindex indexes a copy of the installed sample,
# the installed acdoor answers --version, man finds the installed pages. Then the installed door
# service: the guest script runs as a socket unit with Accept=yes runs it, with the caller's
# socket on standard input and output, and Debian's telnet drives a call; the script's private
# scratch directory is gone afterwards, also after a caller who hangs up at the menu and after a
# stop signal to the script and the door. Last,
# make uninstall removes every file and the package's own directories.
set -u
source "$(dirname "$0")/lib/harness.bash"
listener_pid=""
background+=(listener_pid)
root="$work/root"
prefix=/opt/acdoor-test
top="$root$prefix"
make_args=(-C "$ACDOOR_SOURCE" --no-print-directory BUILD_DIR="$work/build" DESTDIR="$root" PREFIX="$prefix")

step=install
make "${make_args[@]}" install > "$work/install.log" 2>&1 || { cat "$work/install.log"; fail "make install failed"; }
expected="bin/acdoor
bin/acindex
libexec/acdoor/acdoor-guest
share/acdoor/sample/BLT1
share/acdoor/sample/PCBOARD.DAT
share/acdoor/sample/PCBOARD.SYS
share/acdoor/sample/USERS
share/acdoor/sample/acdata.a
share/acdoor/sample/acdata.n
share/acdoor/sample/acdoor.cfg
share/acdoor/sample/tr09hel.p
share/doc/acdoor/README.md
share/doc/acdoor/changelog.gz
share/doc/acdoor/copyright
share/doc/acdoor/examples/acdoor.socket
share/doc/acdoor/examples/acdoor@.service
share/doc/acdoor/examples/inetd.conf
share/man/man1/acdoor.1.gz
share/man/man1/acindex.1.gz
share/man/man5/acdoor-settings.5.gz"
if [ -d "$ACDOOR_SOURCE/docs" ]; then  # the set-up guides, when there are any
    expected+=$'\n'$(cd "$ACDOOR_SOURCE/docs" && find . -type f | sed 's|^\./|share/doc/acdoor/|')
fi
outside=$(cd "$root" && find . ! -type d | grep -v "^\.$prefix/")
[ -z "$outside" ] || fail "written outside DESTDIR$prefix: $outside"
installed=$(cd "$top" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
[ "$installed" = "$(LC_ALL=C sort <<< "$expected")" ] ||
    fail "installed files differ: $(diff <(LC_ALL=C sort <<< "$expected") <(echo "$installed"))"
diff -r "$ACDOOR_SOURCE/sample" "$top/share/acdoor/sample" > /dev/null || fail "the sample changed on its way"
grep -q "ExecStart=$prefix/libexec/acdoor/acdoor-guest\$" "$top/share/doc/acdoor/examples/acdoor@.service" ||
    fail "the service template does not name the installed script"
grep -q "$prefix/libexec/acdoor/acdoor-guest" "$top/share/doc/acdoor/examples/inetd.conf" ||
    fail "the inetd.conf line does not name the installed script"
grep -q '^Accept=yes$' "$top/share/doc/acdoor/examples/acdoor.socket" || fail "the socket unit does not accept"
if command -v systemd-analyze > /dev/null; then  # the units as systemd reads them, where it is installed
    mkdir "$work/units"
    cp "$top/share/doc/acdoor/examples/acdoor.socket" "$work/units/"
    sed "s|^ExecStart=|ExecStart=$root|" "$top/share/doc/acdoor/examples/acdoor@.service" > "$work/units/acdoor@.service"
    verdict=$(cd "$work/units" && systemd-analyze verify --man=no ./acdoor.socket ./acdoor@.service 2>&1) ||
        fail "systemd-analyze verify: $verdict"
    [ -z "$verdict" ] || fail "systemd-analyze verify: $verdict"
fi

step="installed programs"
"$top/bin/acdoor" --version | grep -qx "acdoor [0-9.]*" || fail "acdoor --version"
mkdir "$work/node"
cp -R "$top/share/acdoor/sample/." "$work/node/"
(cd "$work/node" && "$top/bin/acindex" < /dev/null > "$work/acindex.out" 2>&1) || fail "acindex: $(cat "$work/acindex.out")"
[ "$(stat -c %s "$work/node/pcblist.txt")" -gt 0 ] && [ -s "$work/node/ac.idx" ] || fail "acindex wrote no data"
MANPATH="$top/share/man" MANWIDTH=80 man acdoor-settings 2> "$work/man.err" | grep -q MOS_COM1 ||
    fail "man does not find the installed acdoor-settings(5): $(cat "$work/man.err")"

# listen_once PORT_FILE: accepts one caller on 127.0.0.1 and runs the installed guest script with
# the socket on its fd 0 and 1 and the log on fd 2 (as StandardError=journal), TMPDIR a scratch
# directory of the test's own; ends with the script's exit code.
guest_tmp="$work/tmp"
mkdir "$guest_tmp"
listen_once() {
    TMPDIR="$guest_tmp" timeout -k 3 60 python3 - "$top/libexec/acdoor/acdoor-guest" "$1" <<'PY' 2>> "$work/log" &
import socket, subprocess, sys
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(1)
with open(sys.argv[2] + ".new", "w") as f:
    f.write(str(server.getsockname()[1]))
import os
os.rename(sys.argv[2] + ".new", sys.argv[2])
server.settimeout(30)
conn, _ = server.accept()
server.close()
script = subprocess.Popen([sys.argv[1]], stdin=conn.fileno(), stdout=conn.fileno(), close_fds=True)
conn.close()
sys.exit(script.wait())
PY
    listener_pid=$!
    wait_for 10 test -s "$1" || fail "the listener did not start"
}
scratch_dirs() { find "$guest_tmp" -mindepth 1 -maxdepth 1 | wc -l; }

step="service call"
shows() { screen caller | grep -qF -- "$1"; }
answer() {
    tmux -L "$sock" send-keys -t caller "$1" Enter
    wait_for 10 shows "$2" || fail "after '$1': no '$2'"
}
listen_once "$work/port1"
tmux -L "$sock" -f /dev/null new-session -d -s caller -x 80 -y 25 "telnet 127.0.0.1 $(cat "$work/port1"); sleep 60"
wait_for 15 shows "Enter your choice" || fail "no main menu"
[ "$(scratch_dirs)" = 1 ] || fail "not one scratch directory during the call"
[ "$(stat -c %a "$guest_tmp"/acdoor-guest-*)" = 700 ] || fail "the scratch directory is not private"
answer s "Enter area code to search for"
answer 212 "More: (Enter), (Y)es, (N)o, (NS)Non-stop?"
shows "(212) " || fail "no board of 212"
shows "left) More:" || fail "no time left shown: the sample caller did not log on now"
answer n "Enter your choice"
tmux -L "$sock" send-keys -t caller q Enter
wait_for 10 shows "Connection closed by foreign host" || fail "the door did not hang up"
wait "$listener_pid"
code=$?
listener_pid=""
[ "$code" = 0 ] || fail "the guest script ended with $code"
[ "$(scratch_dirs)" = 0 ] || fail "the scratch directory was left: $(ls "$guest_tmp")"
diff -r "$ACDOOR_SOURCE/sample" "$top/share/acdoor/sample" > /dev/null || fail "the call changed the installed sample"

step="caller hangs up"
listen_once "$work/port2"
python3 - "$(cat "$work/port2")" <<'PY' || fail "the caller saw no menu"
import socket, sys, time
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=15)
seen, deadline = b"", time.time() + 15
while b"Enter your choice" not in seen and time.time() < deadline:
    seen += s.recv(4096)
s.close()  # hangs up at the menu
sys.exit(0 if b"Enter your choice" in seen else 1)
PY
wait "$listener_pid"
code=$?
listener_pid=""
[ "$code" = 0 ] || fail "after the hang-up the guest script ended with $code"
[ "$(scratch_dirs)" = 0 ] || fail "the scratch directory was left after the hang-up"

step="service stopped"
# systemctl stop (or RuntimeMaxSec) sends SIGTERM to the script and the door alike: the door ends
# the call in order, the caller's connection closes, the directory goes.
listen_once "$work/port3"
tmux -L "$sock" kill-session -t caller 2>/dev/null
tmux -L "$sock" -f /dev/null new-session -d -s caller -x 80 -y 25 "telnet 127.0.0.1 $(cat "$work/port3"); sleep 60"
wait_for 15 shows "Enter your choice" || fail "no main menu"
python_pid=$(pgrep -P "$listener_pid")
script_pid=$(pgrep -P "$python_pid")
door_pid=$(pgrep -P "$script_pid" -x acdoor)
[ -n "$door_pid" ] || fail "no door process under the script"
kill -TERM "$script_pid" "$door_pid"
wait_for 10 shows "Connection closed by foreign host" || fail "the connection stayed open"
wait "$listener_pid"
listener_pid=""
[ "$(scratch_dirs)" = 0 ] || fail "the scratch directory was left after the stop"

step=uninstall
make "${make_args[@]}" uninstall > "$work/uninstall.log" 2>&1 || { cat "$work/uninstall.log"; fail "make uninstall failed"; }
left=$(cd "$root" && find . ! -type d)
[ -z "$left" ] || fail "files left: $left"
left=$(cd "$top" && find . -type d -name acdoor)
[ -z "$left" ] || fail "directories left: $left"
echo "ok: install, door service, uninstall"
