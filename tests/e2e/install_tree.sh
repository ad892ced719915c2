#!/usr/bin/env bash
# make install into a scratch DESTDIR from a release build of its own: every file lands under
# DESTDIR/PREFIX and nowhere else; the installed acindex indexes a copy of the installed sample,
# the installed acdoor answers --version, man finds the installed pages. Then the installed door
# service: the guest script runs as a socket unit with Accept=yes runs it, with the caller's
# socket on standard input and output, and Debian's telnet drives a call; the script's private
# scratch directory is gone afterwards, also after a caller who hangs up at the menu and after a
# stop signal to the script and the door; a kill of the script ends the door at once, and the next
# call removes the directory the killed one left. The script also serves a door directory that
# the installed acdoor-init made (the inetd line of the guide), and runs under
# systemd-socket-activate with the command line of the installed acdoor@.service (as root: in a
# network namespace of its own, as nobody, without capabilities, as the unit's sandbox has it),
# whose hardening systemd-analyze rates 2.5 or better (and so it rates the door server's unit). Last, make uninstall removes every file and
# the package's own directories, and in a tree without an installation says what to do instead;
# make help lists every target.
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
bin/acdoor-server
bin/acindex
libexec/acdoor/acdoor-guest
libexec/acdoor/acdoor-init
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
share/doc/acdoor/examples/acdoor-server.service
share/doc/acdoor/examples/acdoor.socket
share/doc/acdoor/examples/acdoor@.service
share/doc/acdoor/examples/inetd.conf
share/man/man1/acdoor-server.1.gz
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
grep -q "^ExecStart=$prefix/bin/acdoor-server " "$top/share/doc/acdoor/examples/acdoor-server.service" ||
    fail "the door server's unit does not name the installed program"
grep -q '^Accept=yes$' "$top/share/doc/acdoor/examples/acdoor.socket" || fail "the socket unit does not accept"
if command -v systemd-analyze > /dev/null; then  # the units as systemd reads them, where it is installed
    mkdir "$work/units"
    cp "$top/share/doc/acdoor/examples/acdoor.socket" "$work/units/"
    sed "s|^ExecStart=|ExecStart=$root|" "$top/share/doc/acdoor/examples/acdoor@.service" > "$work/units/acdoor@.service"
    verdict=$(cd "$work/units" && systemd-analyze verify --man=no ./acdoor.socket ./acdoor@.service 2>&1) ||
        fail "systemd-analyze verify: $verdict"
    [ -z "$verdict" ] || fail "systemd-analyze verify: $verdict"
    # The service's sandbox as systemd rates it (lower is safer; 10 is no sandbox at all).
    exposure=$(cd "$work/units" && systemd-analyze security --offline=yes ./acdoor@.service 2>&1 |
               sed -nE 's/.*Overall exposure level for [^:]*: ([0-9.]+) .*/\1/p')
    [ -n "$exposure" ] || fail "systemd-analyze security gave no rating"
    awk -v e="$exposure" 'BEGIN { exit !(e <= 2.5) }' || fail "the service's exposure is $exposure, above 2.5"
    # The door server's unit: the same checks and the same bound.
    sed "s|^ExecStart=|ExecStart=$root|" "$top/share/doc/acdoor/examples/acdoor-server.service" > "$work/units/acdoor-server.service"
    verdict=$(cd "$work/units" && systemd-analyze verify --man=no ./acdoor-server.service 2>&1) ||
        fail "systemd-analyze verify (door server): $verdict"
    [ -z "$verdict" ] || fail "systemd-analyze verify (door server): $verdict"
    exposure=$(cd "$work/units" && systemd-analyze security --offline=yes ./acdoor-server.service 2>&1 |
               sed -nE 's/.*Overall exposure level for [^:]*: ([0-9.]+) .*/\1/p')
    [ -n "$exposure" ] || fail "systemd-analyze security gave the door server no rating"
    awk -v e="$exposure" 'BEGIN { exit !(e <= 2.5) }' || fail "the door server's exposure is $exposure, above 2.5"
fi

step="installed programs"
"$top/bin/acdoor" --version | grep -qx "acdoor [0-9.]*" || fail "acdoor --version"
"$top/bin/acdoor-server" --version | grep -qx "acdoor-server [0-9.]*" || fail "acdoor-server --version"
mkdir "$work/node"
cp -R "$top/share/acdoor/sample/." "$work/node/"
(cd "$work/node" && "$top/bin/acindex" < /dev/null > "$work/acindex.out" 2>&1) || fail "acindex: $(cat "$work/acindex.out")"
[ "$(stat -c %s "$work/node/pcblist.txt")" -gt 0 ] && [ -s "$work/node/ac.idx" ] || fail "acindex wrote no data"
MANPATH="$top/share/man" MANWIDTH=80 man acdoor-settings 2> "$work/man.err" | grep -q MOS_COM1 ||
    fail "man does not find the installed acdoor-settings(5): $(cat "$work/man.err")"

step=acdoor-init
init="$top/libexec/acdoor/acdoor-init"
door_dir="$work/door"
"$init" "$door_dir" > "$work/init.out" 2>&1 || fail "acdoor-init: $(cat "$work/init.out")"
made=$(cd "$door_dir" && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort)
wanted=$( (cd "$top/share/acdoor/sample" && ls; printf 'ac.idx\nlogs\npcblist.txt\n') | LC_ALL=C sort)
[ "$made" = "$wanted" ] || fail "acdoor-init made: $(diff <(echo "$wanted") <(echo "$made"))"
[ "$(stat -c %a "$door_dir")" = 755 ] && [ "$(stat -c %a "$door_dir/logs")" = 750 ] ||
    fail "modes: directory $(stat -c %a "$door_dir"), logs $(stat -c %a "$door_dir/logs")"
modes=$(cd "$door_dir" && find . -type f -printf '%m\n' | sort -u)
[ "$modes" = 644 ] || fail "file modes: $modes"
cmp -s "$door_dir/pcblist.txt" "$work/node/pcblist.txt" && cmp -s "$door_dir/ac.idx" "$work/node/ac.idx" ||
    fail "acdoor-init's data differ from acindex's on the sample"
before=$(cd "$door_dir" && find . -printf '%p %s %T@\n' | sort | md5sum)
"$init" "$door_dir" > "$work/init.out" 2>&1
code=$?
[ "$code" = 1 ] || fail "acdoor-init on a full directory ended with $code"
grep -q "not an empty directory" "$work/init.out" || fail "acdoor-init did not say why: $(cat "$work/init.out")"
[ "$(cd "$door_dir" && find . -printf '%p %s %T@\n' | sort | md5sum)" = "$before" ] || fail "acdoor-init changed a full directory"
"$init" > /dev/null 2>&1
[ $? = 2 ] || fail "acdoor-init without a directory did not end with 2"
"$init" --version | grep -qx "acdoor-init [0-9.]*" || fail "acdoor-init --version"
# The local run the README and acdoor-init show, in the directory it made.
tmux -L "$sock" -f /dev/null new-session -d -s local -x 80 -y 25 \
    "cd '$door_dir' && MOS_DRIVE_C=\$PWD timeout -k 3 --foreground 60 '$top/bin/acdoor' acdoor.cfg 'C:\\' LOCAL 2>>'$work/log'; echo \"local exit \$?\" >> '$work/log'; sleep 60"
wait_for 10 on_screen "Enter your choice" local || fail "no main menu in the local run: $(screen local)"
tmux -L "$sock" send-keys -t local q Enter
wait_for 10 in_log "local exit" || fail "the local run did not end"
in_log "local exit 0" || fail "the local run: $(grep 'local exit' "$work/log")"
tmux -L "$sock" kill-session -t local
rm -f "$door_dir/CALLER"  # the local run's caller log (the sample's PCBOARD.DAT names it)

if [ "$(id -u)" = 0 ]; then
    step="acdoor-init for another user"
    # As the guides show it: the directory made the host's user's, then acdoor-init as that user.
    chmod 711 "$work"
    install -d -o nobody -g nogroup "$work/srv" || fail "install -d"
    runuser -u nobody -- "$init" "$work/srv" > "$work/init.out" 2>&1 || fail "acdoor-init as nobody: $(cat "$work/init.out")"
    owners=$(find "$work/srv" -printf '%u\n' | sort -u)
    [ "$owners" = nobody ] || fail "owners: $owners"
    step="installed sample in place"
    # README: the installed sample is not for running in place; the door cannot write USERS back.
    (cd "$top/share/acdoor/sample" && timeout 30 runuser -u nobody -- env MOS_CONSOLE=none \
        MOS_CLOCK='2026-12-23T10:05:00*100' MOS_DRIVE_C="$top/share/acdoor/sample" "$top/bin/acdoor" acdoor.cfg 'C:\' LOCAL \
        < /dev/null > /dev/null 2> "$work/in-place.err")
    code=$?
    [ "$code" = 99 ] || fail "the door in the installed sample ended with $code, not 99"
    grep -qF 'access denied] on file [C:\USERS]' "$work/in-place.err" || fail "no access denied on USERS: $(cat "$work/in-place.err")"
    diff -r "$ACDOOR_SOURCE/sample" "$top/share/acdoor/sample" > /dev/null || fail "the run in place changed the sample"
fi

# listen_once PORT_FILE [COMMAND...]: accepts one caller on 127.0.0.1 and runs the command (the
# installed guest script by default) with the socket on its fd 0 and 1 and the log on fd 2 (as
# StandardError=journal), TMPDIR a scratch directory of the test's own; ends with the command's
# exit code.
guest="$top/libexec/acdoor/acdoor-guest"
guest_tmp="$work/tmp"
mkdir "$guest_tmp"
listen_once() {
    local port_file=$1; shift
    [ $# -gt 0 ] || set -- "$guest"
    TMPDIR="$guest_tmp" timeout -k 3 60 python3 - "$port_file" "$@" <<'PY' 2>> "$work/log" &
import os, socket, subprocess, sys
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(1)
with open(sys.argv[1] + ".new", "w") as f:
    f.write(str(server.getsockname()[1]))
os.rename(sys.argv[1] + ".new", sys.argv[1])
server.settimeout(30)
conn, _ = server.accept()
server.close()
script = subprocess.Popen(sys.argv[2:], stdin=conn.fileno(), stdout=conn.fileno(), close_fds=True)
conn.close()
sys.exit(script.wait())
PY
    listener_pid=$!
    wait_for 10 test -s "$port_file" || fail "the listener did not start"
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
# The guest's console, as the guide attaches to it: in the call's own directory.
out=$(python3 "$ACDOOR_SOURCE/tests/e2e/lib/console_peer.py" status "$(echo "$guest_tmp"/acdoor-guest-*)/console.sock")
[[ "$out" == "node=1	caller=JOHN CALLER	"* ]] || fail "the guest's console socket said: $out"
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
# the call in order, the caller's connection closes, the directory goes, the script ends with 143.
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
code=$?
listener_pid=""
[ "$code" = 143 ] || fail "after SIGTERM the guest script ended with $code, not the README's 143"
[ "$(scratch_dirs)" = 0 ] || fail "the scratch directory was left after the stop"

# call_and_hang_up PORT: a caller who reaches the main menu and hangs up there.
call_and_hang_up() {
    python3 - "$1" <<'PY' || fail "the caller saw no menu"
import socket, sys, time
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=15)
seen, deadline = b"", time.time() + 15
while b"Enter your choice" not in seen and time.time() < deadline:
    data = s.recv(4096)
    if not data:
        break
    seen += data
s.close()
sys.exit(0 if b"Enter your choice" in seen else 1)
PY
}

step="script killed"
# A SIGKILL of the script (no trap runs): the door goes with it, the caller's connection closes,
# and the directory the call leaves is removed when the next call starts.
listen_once "$work/port4"
tmux -L "$sock" kill-session -t caller 2>/dev/null
tmux -L "$sock" -f /dev/null new-session -d -s caller -x 80 -y 25 "telnet 127.0.0.1 $(cat "$work/port4"); sleep 60"
wait_for 15 shows "Enter your choice" || fail "no main menu"
python_pid=$(pgrep -P "$listener_pid")
script_pid=$(pgrep -P "$python_pid")
door_pid=$(pgrep -P "$script_pid" -x acdoor)
[ -n "$door_pid" ] || fail "no door process under the script"
kill -KILL "$script_pid"
door_gone() { ! kill -0 "$door_pid" 2>/dev/null || [ "$(ps -o stat= -p "$door_pid")" = Z ]; }
wait_for 5 door_gone || fail "the door outlived its script"
wait_for 10 shows "Connection closed by foreign host" || fail "the connection stayed open"
wait "$listener_pid"
listener_pid=""
[ "$(scratch_dirs)" = 1 ] || fail "not one directory left by the killed call: $(ls "$guest_tmp")"
left_behind=$(ls "$guest_tmp")
listen_once "$work/port5"
tmux -L "$sock" kill-session -t caller 2>/dev/null
tmux -L "$sock" -f /dev/null new-session -d -s caller -x 80 -y 25 "telnet 127.0.0.1 $(cat "$work/port5"); sleep 60"
wait_for 15 shows "Enter your choice" || fail "no main menu after the kill"
[ ! -e "$guest_tmp/$left_behind" ] || fail "the next call left the killed call's directory"
[ "$(scratch_dirs)" = 1 ] || fail "not the call's own directory alone: $(ls "$guest_tmp")"
tmux -L "$sock" send-keys -t caller q Enter
wait_for 10 shows "Connection closed by foreign host" || fail "the door did not hang up"
wait "$listener_pid"
listener_pid=""
[ "$(scratch_dirs)" = 0 ] || fail "a scratch directory was left: $(ls "$guest_tmp")"

step="door directory (inetd)"
# The guide's inetd line for a door directory of one's own with a caller log, as inetd runs it:
# the program of field 6 with the words after it as its arguments (the first is its name).
line=$(grep -P '^2323\tstream\ttcp\tnowait\tnobody\t/usr/bin/env\t' "$ACDOOR_SOURCE/docs/hosts/inetd-systemd.md")
[ -n "$line" ] || fail "no inetd line with env in the guide"
line=${line//\/usr\/libexec\/acdoor\/acdoor-guest/$guest}
line=${line//\/srv\/acdoor/$door_dir}
read -r -a fields <<< "$line"
[ "${fields[6]}" = env ] || fail "the line's program name is ${fields[6]}"
listen_once "$work/port6" "${fields[5]}" "${fields[@]:7}"
call_and_hang_up "$(cat "$work/port6")"
wait "$listener_pid"
code=$?
listener_pid=""
[ "$code" = 0 ] || fail "the guest script ended with $code"
grep -q "(1) Guest Caller Off Abnormally" "$door_dir/logs/caller.log" 2>/dev/null ||
    fail "no log-off line in the door directory's caller log"
[ "$(scratch_dirs)" = 0 ] || fail "a scratch directory was left: $(ls "$guest_tmp")"
[ -z "$(cd "$door_dir" && find . -newer logs/caller.log ! -path ./logs/caller.log)" ] || fail "the call wrote into the door directory"

# socket_activated PORT_FILE [ARGUMENT]: the installed unit's ExecStart (and ARGUMENT, a door
# directory) under systemd-socket-activate, with the environment the unit gives; as root in a
# network namespace of its own, as nobody, with no capabilities, no new privileges and umask 077.
activate_pid=""
background+=(activate_pid)
socket_activated() {
    local unit="$top/share/doc/acdoor/examples/acdoor@.service" port
    local -a command sandbox=() environment=(-E "TMPDIR=$svc_tmp")
    # The unit names the script under the prefix; the test's installation is inside DESTDIR.
    read -r -a command <<< "$(sed -n "s|^ExecStart=|$root|p" "$unit")"
    [ $# -lt 2 ] || command+=("$2")
    local setting
    while read -r setting; do
        environment+=(-E "${setting//\/var\/log\/acdoor/$svc_logs}")
    done < <(sed -n 's/^Environment=//p' "$unit")
    if [ "$(id -u)" = 0 ] && unshare --net true 2> /dev/null; then
        sandbox=(unshare --net -- setpriv --reuid=nobody --regid=nogroup --clear-groups --no-new-privs
                 --inh-caps=-all --bounding-set=-all -- sh -c 'umask 077 && exec "$@"' sandboxed)
    fi
    port=$(free_port)
    timeout -k 3 60 systemd-socket-activate -l "127.0.0.1:$port" -a --inetd "${environment[@]}" \
        "${sandbox[@]}" "${command[@]}" 2>> "$work/activate.log" &
    activate_pid=$!
    wait_for 10 grep -q "Listening on 127.0.0.1:$port" "$work/activate.log" || fail "systemd-socket-activate: $(cat "$work/activate.log")"
    echo "$port" > "$1"
}
if command -v systemd-socket-activate > /dev/null; then
    svc_tmp="$work/svc-tmp"
    svc_logs="$work/svc-logs"
    mkdir -m 1777 "$svc_tmp" "$svc_logs"
    chmod 711 "$work"
    step="socket activation"
    socket_activated "$work/port7"
    tmux -L "$sock" kill-session -t caller 2>/dev/null
    tmux -L "$sock" -f /dev/null new-session -d -s caller -x 80 -y 25 "telnet 127.0.0.1 $(cat "$work/port7"); sleep 60"
    wait_for 15 shows "Enter your choice" || fail "no main menu: $(cat "$work/activate.log")"
    answer s "Enter area code to search for"
    answer 212 "More: (Enter), (Y)es, (N)o, (NS)Non-stop?"
    answer n "Enter your choice"
    tmux -L "$sock" send-keys -t caller q Enter
    wait_for 10 shows "Connection closed by foreign host" || fail "the door did not hang up"
    wait_for 10 grep -q "died with code 0" "$work/activate.log" || fail "the call's end: $(cat "$work/activate.log")"
    [ -z "$(ls -A "$svc_tmp")" ] || fail "a scratch directory was left: $(ls "$svc_tmp")"
    kill "$activate_pid"; wait "$activate_pid" 2> /dev/null; activate_pid=""

    step="socket activation, door directory"
    : > "$work/activate.log"
    socket_activated "$work/port8" "$door_dir"
    call_and_hang_up "$(cat "$work/port8")"
    wait_for 10 grep -q "died with code 0" "$work/activate.log" || fail "the call's end: $(cat "$work/activate.log")"
    grep -q "Guest Caller Off Abnormally" "$svc_logs/caller.log" 2> /dev/null ||
        fail "no log-off line in the unit's caller log: $(ls -l "$svc_logs")"
    [ -z "$(ls -A "$svc_tmp")" ] || fail "a scratch directory was left: $(ls "$svc_tmp")"
    kill "$activate_pid"; wait "$activate_pid" 2> /dev/null; activate_pid=""
fi

step=uninstall
make "${make_args[@]}" uninstall > "$work/uninstall.log" 2>&1 || { cat "$work/uninstall.log"; fail "make uninstall failed"; }
left=$(cd "$root" && find . ! -type d)
[ -z "$left" ] || fail "files left: $left"
left=$(cd "$top" && find . -type d -name acdoor)
[ -z "$left" ] || fail "directories left: $left"

step="uninstall without an installation"
make -C "$ACDOOR_SOURCE" --no-print-directory BUILD_DIR="$work/fresh" uninstall > "$work/fresh.log" 2>&1 &&
    fail "make uninstall without an installation succeeded"
grep -q "make install" "$work/fresh.log" || fail "make uninstall did not say what to do: $(cat "$work/fresh.log")"
grep -qi "cmake error" "$work/fresh.log" && fail "make uninstall gave CMake's error: $(cat "$work/fresh.log")"
[ ! -e "$work/fresh" ] || fail "make uninstall made a build directory"

step="make help"
make -C "$ACDOOR_SOURCE" -s help > "$work/help.out" 2>&1 || fail "make help: $(cat "$work/help.out")"
for target in $(sed -n 's/^\.PHONY: //p' "$ACDOOR_SOURCE/Makefile"); do
    grep -qE "^  ([a-z]+, )*$target[ ,]" "$work/help.out" || fail "make help does not list $target"
done
echo "ok: install, door service, uninstall"
