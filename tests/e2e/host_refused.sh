# acdoor refuses drop files it cannot run from, at once on the real clock: exit code 1 within a
# second, the reason once on standard error and in the door's caller log, and nothing written (the
# node directory and the door directory as they were). A headless console's log in a file of its own keeps its copy of the line.
set -u
source "$(dirname "$0")/lib/harness.bash"
sample_node
node_dir="$work/n1"
caller_log="$work/caller.log"
listing() { (cd "$work" && find n1 node -type f | sort | xargs md5sum); }
ok_lines=$'2\r\n-1\r\n38400\r\nBBS\r\n1\r\nMary Smith\r\nM\r\n50\r\n45\r\n1\r\n1\r\n'

# refused NAME TEXT WHY: the drop file NAME holding TEXT ("-": no file) is refused for WHY.
refused() {
    local name=$1 text=$2 why=$3 before code said
    step="$name: $why"
    rm -rf "$node_dir" "$caller_log"
    mkdir -p "$node_dir"
    [ "$text" = "-" ] || printf '%s' "$text" > "$node_dir/$name"
    before=$(listing)
    # Standard error is a pipe, as a host that logs its doors' messages gives it.
    started=$(now_us)
    { code=0
      env "${console[@]}" ACDOOR_CALLER_LOG="$caller_log" \
          timeout 20 "$door" acdoor.cfg "$node_dir/$name" < /dev/null 2>&1 > "$work/out" || code=$?
      echo "$code" > "$work/code"; } | cat > "$work/err"
    code=$(cat "$work/code")
    ended_within_1s "$started"  # at once, on the real clock
    [ "$code" = 1 ] || fail "exit code $code, not 1"
    said="Can't run from $node_dir/$name: $why"
    [ "$(grep -cxF "$said" "$work/err")" = 1 ] || fail "standard error: $(cat "$work/err")"
    [ "$(head -c 20 "$caller_log")" = "      Can't run from" ] || fail "caller log: $(cat "$caller_log" 2>&1)"
    [ "$(listing)" = "$before" ] || fail "files changed or appeared"
    [ ! -e "$node/\$door.err" ] || fail "a fatal exit"
}

console=(MOS_CONSOLE=none)
refused DOOR32.SYS "${ok_lines/-1/987}" "DOOR32.SYS line 2: handle 987 is not an open descriptor"
refused DOOR32.SYS "${ok_lines/45/0}" "DOOR32.SYS line 9: no minutes left"
refused DOOR32.SYS "5${ok_lines#2}" "DOOR32.SYS line 1: comm type is not 0, 1 or 2"
refused DOOR32.SYS $'2\r\n-1\r\n38400\r\nBBS\r\n1\r\n\r\n\r\n50\r\n45\r\n' "DOOR32.SYS line 6: no caller's name"
refused DOOR.SYS "" "DOOR.SYS is empty"
refused DOOR32.SYS "${ok_lines/-1/2}" "DOOR32.SYS line 2: handle 2 is standard error, never a caller's line"
refused PCBOARD.SYS "" "PCBOARD.SYS is empty"
refused pcboard.sys "$(printf '%128s' '')" "PCBOARD.SYS names no logged-on caller"
refused DORINFO1.DEF - "there is no such file"

# The console as a host leaves it (headless, standard output not a terminal), and its log elsewhere.
console=(-u MOS_CONSOLE)
refused DOOR.SYS "" "DOOR.SYS is empty"
console=(MOS_CONSOLE_LOG=none)
refused DOOR.SYS "" "DOOR.SYS is empty"
console=(MOS_CONSOLE=none "MOS_CONSOLE_LOG=$work/console.log")
rm -f "$work/console.log"
refused DOOR.SYS "" "DOOR.SYS is empty"
[ "$(grep -cxF "Can't run from $node_dir/DOOR.SYS: DOOR.SYS is empty" "$work/console.log")" = 1 ] ||
    fail "console log: $(cat "$work/console.log" 2>&1)"
echo "ok: refused drop files"
