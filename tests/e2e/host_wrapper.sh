#!/usr/bin/env bash
# The guides' scripts as they stand in docs/hosts/ (run-acdoor, run-acdoor-node, ENiGMA's
# run-acdoor-socket, refresh-acindex), only with /srv/acdoor and their PATH line pointing at this
# test's door directory and build, started by lib/bbs_host.py with each guide's command line, its
# host's codes filled in as the host fills them, and the caller handed over as that host does
# (WWIV's Normal mode: the caller's own telnet socket). Each call reaches the main menu and ends with a
# hang-up; the door's exit code is 0, nothing reaches the pty of ENiGMA's socket mode and the caller log is the one the wrapper chose (one per node
# with run-acdoor-node), in the logs/ directory that the wrapper makes when it is missing. Then
# refresh-acindex rebuilds the door's data, and keeps the earlier data when the bulletin is missing.
set -u
source "$(dirname "$0")/lib/harness.bash"
source "$(dirname "$0")/lib/host_harness.bash"
host_node
guides="$ACDOOR_SOURCE/docs/hosts"

step=extract
# Every ```sh block whose second line is "# NAME ..." is the script NAME.
python3 - "$guides/README.md" "$guides/enigma.md" "$node" "$ACDOOR_BUILD" <<'PY' || fail "extraction failed"
import re, sys
*guides, node, build = sys.argv[1:]
for guide in guides:
    text = open(guide).read()
    for block in re.findall(r"```sh\n(.*?)```", text, re.S):
        lines = block.split("\n")
        m = re.match(r"# ([a-z-]+)[ :]", lines[1]) if len(lines) > 1 else None
        if not lines[0].startswith("#!") or not m:
            continue
        script = block.replace("/srv/acdoor", node)
        script = re.sub(r"^PATH=.*$", "PATH=%s:/usr/bin:/bin" % build, script, flags=re.M)
        with open("%s/%s" % (node, m.group(1)), "w") as f:
            f.write(script)
PY
for script in run-acdoor run-acdoor-node run-acdoor-socket refresh-acindex; do
    [ -f "$node/$script" ] || fail "no script $script in the guides"
    chmod 755 "$node/$script"
    grep -q "^PATH=$ACDOOR_BUILD:" "$node/$script" || grep -q "exec $node/run-acdoor" "$node/$script" ||
        fail "$script finds the programs by neither PATH nor the wrapper"
done
rm -rf "$node/logs"  # the wrapper makes the caller log's directory

door_sys() {  # door_sys NODE: WWIV's DOOR.SYS (bare LF, COM1 without its colon, 45 minutes left)
    local fields=(COM1 115200 8 "$1" 115200 Y N Y Y "Mary Smith" "Springfield, IL" 555-123-4567
                  "Mary Smith" X 50 7 12/20/26 2700 45 GR 25 N 1 1 12/31/99 7 Z 0 0 0 999999
                  01/01/70 /wwiv/data/ /wwiv/gfiles/ Sysop Merry 00:00 Y N N 7 0 12/20/26 10:00
                  00:01 999 0 0 0 "" 0 0)
    printf '%s\n' "${fields[@]}"
}
door32() {  # door32 COMM_TYPE HANDLE NODE [TIME_LEFT]: 45 minutes, or as the host writes it
    printf '%s\r\n%s\r\n115200\r\nA BBS\r\n7\r\nMary Smith\r\nMerry\r\n50\r\n%s\r\n1\r\n%s\r\n' \
        "$1" "$2" "${4:-45}" "$3"
}

# guide  host-mode  drop-file  node  log  command line as the guide gives it
while read -r guide mode drop number log line; do
    step="$guide: $line"
    case $guide in
        enigma) # cmd: and args: of menu.hjson
            read -r cmd args <<< "$line"
            grep -qF "cmd: $cmd" "$guides/enigma.md" || fail "enigma.md has no cmd: $cmd"
            quoted=$(sed -E 's/([^ ]+)/"\1",/g; s/,$//' <<< "$args")
            grep -qF "args: [ $quoted ]" "$guides/enigma.md" || fail "enigma.md has no args: [ $quoted ]" ;;
        *) grep -qF "\`$line\`" "$guides/$guide.md" || fail "$guide.md has no \`$line\`" ;;
    esac
    words=$(sed -E "s|/srv/acdoor|$node|g; s/%f|%O|%E|%R|\{dropFilePath\}/@DROP@/; s|%P|$node_dir/|;
                    s/%H/{handle}/; s/%#|%3|%N|\{node\}/$number/; s/\{srvPort\}/{port}/" <<< "$line")
    read -r -a host_command <<< "$words"
    case ${drop^^} in
        PCBOARD.SYS) host_sys "$guide" "$work/drop.source" ;;  # as that host writes it
        DOOR.SYS) door_sys "$number" > "$work/drop.source" ;;
        *) case $mode in  # WWIV's raw telnet socket comes with comm type 0
               socket) door32 2 '{handle}' "$number" ;;
               telnet) door32 0 '{handle}' "$number" 2700 ;;  # and the time left in seconds
               *) door32 2 0 "$number" ;;
           esac > "$work/drop.source" ;;
    esac
    caller_log="$node/logs/$log"
    host_call_file "$mode" "$drop" "$work/drop.source"
    caller_hangs_up
    log_has "Off Abnormally" || fail "no log-off line in $log"
    if [ "$mode" = connect ]; then
        # ENiGMA reads the door's pty and throws it away: the guide draws no sysop screen there.
        drawn=$(sed -n 's/^door console bytes //p' "$work/log" | tail -1)
        [ "${drawn:-none}" = 0 ] || fail "the door drew ${drawn:-an unknown number of} bytes into the host's pty"
    fi
done <<'CALLS'
synchronet socket DOOR32.SYS  1 caller.log  /srv/acdoor/run-acdoor %f
synchronet socket PCBOARD.SYS 1 caller.log  /srv/acdoor/run-acdoor %f fd:%H
synchronet socket DOOR32.SYS  2 caller2.log /srv/acdoor/run-acdoor-node %# %f
synchronet socket PCBOARD.SYS 3 caller3.log /srv/acdoor/run-acdoor-node %# %f fd:%H
mystic     pty    door32.sys  1 caller.log  /srv/acdoor/run-acdoor %Pdoor32.sys
mystic     pty    door32.sys  4 caller4.log /srv/acdoor/run-acdoor-node %3 %Pdoor32.sys
wwiv       telnet door.sys    1 caller.log  /srv/acdoor/run-acdoor %R fd:%H,telnet
wwiv       pty    door.sys    1 caller.log  /srv/acdoor/run-acdoor %R
wwiv       telnet pcboard.sys 1 caller.log  /srv/acdoor/run-acdoor %O fd:%H,telnet
wwiv       telnet DOOR32.SYS  1 caller.log  /srv/acdoor/run-acdoor %E dropfile,telnet
wwiv       telnet pcboard.sys 6 caller6.log /srv/acdoor/run-acdoor-node %N %O fd:%H,telnet
enigma     pty    DOOR32.SYS  1 caller.log  /srv/acdoor/run-acdoor {dropFilePath}
enigma     connect DOOR32.SYS 1 caller.log  /srv/acdoor/run-acdoor-socket {dropFilePath} {srvPort}
enigma     pty    DOOR32.SYS  5 caller5.log /srv/acdoor/run-acdoor-node {node} {dropFilePath}
CALLS
host_command=()
[ "$(stat -c %a "$node/logs")" = 750 ] || fail "the wrapper made logs/ with mode $(stat -c %a "$node/logs"), not 750"

step=refresh-acindex
rm -f pcblist.txt ac.idx
"$node/refresh-acindex" > "$work/refresh.out" 2>&1 || fail "refresh-acindex failed: $(cat "$work/refresh.out")"
[ -s pcblist.txt ] && [ -s ac.idx ] || fail "refresh-acindex wrote no data"
before=$(cat pcblist.txt ac.idx | md5sum)
mv BLT1 BLT1.away
"$node/refresh-acindex" > "$work/refresh.out" 2>&1
code=$?
[ "$code" = 1 ] || fail "without a bulletin refresh-acindex ended with $code, not acindex's 1"
[ "$(cat pcblist.txt ac.idx | md5sum)" = "$before" ] || fail "a failed refresh changed the data"
echo "ok: the guides' wrappers"
