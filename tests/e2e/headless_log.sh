# A headless door explains itself. Started as BBS software starts it, standard output and error in
# files: a missing settings file leaves the fatal exit's lines on standard error as plain text.
# With COM1 on stdio nothing goes to standard error by default (it may be the caller's line);
# MOS_CONSOLE_LOG names a file that gets the lines instead; "none" keeps them from both.
set -u
source "$(dirname "$0")/lib/harness.bash"
sample_node
cp -R "$node" "$work/pristine"
# fresh: the node as it was before a run (a run that loses its caller logs them off)
fresh() { cd "$work" && rm -rf "$node" && cp -R "$work/pristine" "$node" && cd "$node" || fail "no fresh node"; }
export MOS_DRIVE_C="$node" MOS_CLOCK='2026-12-23T10:05:00*30'
unset MOS_CONSOLE MOS_CONSOLE_LOG MOS_COM1 MOS_COM2
plain() { ! grep -q $'\e' "$1" && iconv -f UTF-8 -t UTF-8 "$1" > /dev/null; }

step="missing settings file"
timeout 60 "$door" nosuch.cfg 'C:\' > "$work/out" 2> "$work/err" < /dev/null
code=$?
[ "$code" = 99 ] || fail "exit code $code"
grep -qxF "Error: Can't open: nosuch.cfg" "$work/err" || fail "standard error: $(cat "$work/err")"
grep -qE "^12-23-26 10:[0-9]{2} Mosaic 3\.0 of 06-02-89$" "$work/err" || fail "no heading: $(cat "$work/err")"
grep -qxF "(15 second delay) Press (Enter):" "$work/err" || fail "no pause line: $(cat "$work/err")"
plain "$work/err" || fail "standard error is not plain UTF-8 text"
[ ! -s "$work/out" ] || fail "standard output: $(cat "$work/out")"

step="stdio, default"
fresh
MOS_COM1=stdio timeout 60 "$door" acdoor.cfg 'C:\' > "$work/out" 2> "$work/err" < /dev/null
[ ! -s "$work/err" ] || fail "standard error with COM1 on stdio: $(cat "$work/err")"

step="stdio, MOS_CONSOLE_LOG"
fresh
MOS_COM1=stdio MOS_CONSOLE_LOG="$work/console.log" timeout 60 "$door" acdoor.cfg 'C:\' \
    > "$work/out" 2> "$work/err" < /dev/null
grep -qxF "Carrier Lost ..." "$work/console.log" || fail "console log: $(cat "$work/console.log" 2>&1)"
plain "$work/console.log" || fail "the console log is not plain UTF-8 text"
[ ! -s "$work/err" ] || fail "standard error: $(cat "$work/err")"

step="none"
fresh
MOS_CONSOLE_LOG=none timeout 60 "$door" nosuch.cfg 'C:\' > "$work/out" 2> "$work/err" < /dev/null
[ ! -s "$work/err" ] || fail "standard error with MOS_CONSOLE_LOG=none: $(cat "$work/err")"
echo "ok: headless runs say why on standard error or in MOS_CONSOLE_LOG, never on the caller's line"
