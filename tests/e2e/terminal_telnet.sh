# The caller's terminal over telnet: the same scripted call (search with a rejected key, the
# area-code listing, help with its box, leave) by a scripted telnet client that names its
# terminal. A BBS terminal (SYNCTERM), one that refuses to say and one that never answers get
# byte for byte what the door sent before it asked (tests/e2e/fixtures/bbs_terminal_call.bin);
# an xterm gets UTF-8, every page at the top and its attributes reset, as a pyte screen shows.
# The door runs headless with its standard error in a file: it says there that COM1 waits.
set -u
source "$(dirname "$0")/lib/harness.bash"
caller="$ACDOOR_SOURCE/tests/e2e/lib/telnet_caller.py"
fixture="$ACDOOR_SOURCE/tests/e2e/fixtures/bbs_terminal_call.bin"
sample_node
cp -R "$node" "$work/pristine"

# call OUT CLIENT-OPTIONS...: the scripted call on a fresh copy of the node; the stream in OUT.
call() {
    local out=$1 port
    shift
    rm -rf "$node" && cp -R "$work/pristine" "$node" && cd "$node" || fail "no fresh node"
    port=$(free_port)
    MOS_CONSOLE=none MOS_DRIVE_C="$node" MOS_COM1=tcp-listen:127.0.0.1:$port MOS_CLOCK=2026-12-23T10:05:00 \
        timeout 60 "$door" acdoor.cfg 'C:\' > "$work/door.out" 2> "$work/door.err" &
    demo_pid=$!
    python3 "$caller" "$port" "$out" "$@" \
        --step 'Enter your choice ' 's\r' --step 'search for ' '21\x012\r' --step 'More:' 'n\r' \
        --step 'Enter your choice ' 'd\r' --step 'Enter your Choice ' 'a\r' --step 'continue: ' '\r' \
        --step 'Enter your Choice ' 'q\r' --step 'Enter your choice ' 'h\r' --step 'continue: ' '\r' \
        --step 'Enter your choice ' 'q\r' > "$work/log" 2>&1 || fail "the scripted caller: $(cat "$work/log")"
    wait "$demo_pid"
    local code=$?
    demo_pid=""
    [ "$code" = 0 ] || fail "exit code $code"
}

for answer in "--ttype SYNCTERM" --ttype-refused --ttype-silent; do
    step="BBS terminal $answer"
    call "$work/bbs.bin" $answer
    cmp "$work/bbs.bin" "$fixture" || fail "the bytes differ from the BBS terminal's"
    grep -qF "DO 24" "$work/bbs.bin.neg" || fail "the door did not ask the terminal type"
done
step=headless
grep -qE "^COM1 waits for a caller on 127\.0\.0\.1 port [0-9]+ \.\.\.$" "$work/door.err" ||
    fail "standard error: $(cat "$work/door.err")"
grep -qF "COM1: caller connected" "$work/door.err" || fail "standard error: $(cat "$work/door.err")"
[ ! -s "$work/door.out" ] || fail "standard output is not empty"

step=xterm
call "$work/xterm.bin" --ttype XTERM-256COLOR
/usr/bin/python3 "$ACDOOR_SOURCE/tests/e2e/lib/pages_at_top.py" "$work/xterm.bin" "╔═══════" \
    "║ How to use the area code door ║" "Enter area code to search for 212" > "$work/log" 2>&1 ||
    fail "xterm: $(cat "$work/log")"
# The same check on the BBS bytes fails: it catches a page that does not start at the top.
/usr/bin/python3 "$ACDOOR_SOURCE/tests/e2e/lib/pages_at_top.py" "$fixture" > /dev/null 2>&1 &&
    fail "the check passes the BBS bytes"
echo "ok: BBS terminals get their bytes, an xterm UTF-8 with every page at the top"
