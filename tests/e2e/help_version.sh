#!/usr/bin/env bash
# --help (or -h, -?) and --version (or -V) as the only argument: each program prints its usage or
# its version on standard output and ends with 0 within a second, writing nothing else (no "$door.err",
# nothing on stderr). Command lines that only look like them still go the door's usual way: a
# fatal exit with 99 and "$door.err" (headless, without the 15-second pause: within a second).
set -u
source "$(dirname "$0")/lib/harness.bash"
door="$ACDOOR_BUILD/acdoor"
indexer="$ACDOOR_BUILD/acindex"
[ -x "$door" ] && [ -x "$indexer" ] || { echo "programs not built in $ACDOOR_BUILD"; exit 1; }
version=$(sed -nE 's/^project\(acdoor VERSION ([0-9.]+) .*/\1/p' "$ACDOOR_SOURCE/CMakeLists.txt")
[ -n "$version" ] || fail "no version in CMakeLists.txt"
cd "$work"

# program argument first-line-expected
while read -r program argument expected; do
    step="$program $argument"
    rm -f ./*
    # stdin is the terminal-less /dev/null: acindex would read its answers there and go on.
    started=$(now_us)
    MOS_CONSOLE=none timeout 5 "$ACDOOR_BUILD/$program" "$argument" < /dev/null > out 2> err
    code=$?
    ended_within_1s "$started"
    [ "$code" = 0 ] || fail "exit code $code (stdout: $(cat out); stderr: $(cat err))"
    [ "$(head -1 out)" = "${expected//@V@/$version}" ] || fail "first line: $(head -1 out)"
    [ ! -s err ] || fail "stderr: $(cat err)"
    [ "$(ls)" = "$(printf 'err\nout')" ] || fail "files left: $(ls | tr '\n' ' ')"
done <<'CASES'
acdoor --help Usage: acdoor CONFIG_FILE SYSTEM_DIR [MODE] [LOCAL]
acdoor -h Usage: acdoor CONFIG_FILE SYSTEM_DIR [MODE] [LOCAL]
acdoor -? Usage: acdoor CONFIG_FILE SYSTEM_DIR [MODE] [LOCAL]
acdoor -V acdoor @V@
acdoor --version acdoor @V@
acindex --help Usage: acindex
acindex -h Usage: acindex
acindex -? Usage: acindex
acindex -V acindex @V@
acindex --version acindex @V@
CASES
[ "$(wc -l < out)" = 1 ] || fail "--version printed more than one line"

# Near misses: the door's own usage handling and fatal exit, as before.
while read -r -a arguments; do
    step="acdoor ${arguments[*]}"
    rm -f ./*
    started=$(now_us)
    MOS_CONSOLE=none MOS_DRIVE_C="$work" timeout 5 "$door" "${arguments[@]}" < /dev/null > out 2> err
    code=$?
    ended_within_1s "$started"
    [ "$code" = 99 ] || fail "exit code $code, not the fatal exit's 99 (stdout: $(cat out))"
    [ -s "\$door.err" ] || fail "no \$door.err"
done <<'CASES'
--HELP
-H
-v
-h LOCAL
--help LOCAL
--version C:\
CASES
echo "ok: --help and --version"
