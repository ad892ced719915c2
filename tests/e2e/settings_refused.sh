#!/usr/bin/env bash
# Every environment setting's bad value stops the program as it starts: exit code 2, and standard
# error one line that names the setting, quotes the value and says what the setting takes; no
# "$door.err", nothing on standard output. The values the settings do take (MOS_COM1's every line,
# "dropfile" among them) still start the program: acdoor, with no arguments, then ends through its
# usage lines and fatal exit (99), headless and so at once.
set -u
source "$(dirname "$0")/lib/harness.bash"
door="$ACDOOR_BUILD/acdoor"
indexer="$ACDOOR_BUILD/acindex"
[ -x "$door" ] && [ -x "$indexer" ] || { echo "programs not built in $ACDOOR_BUILD"; exit 1; }
mkdir "$work/run" "$work/dir"
: > "$work/file"
cd "$work/run" || fail "no run directory"

# run PROGRAM SETTING=VALUE: the program in $work/run, headless, standard input empty; its exit
# code in $code, standard output and error in $work/out and $work/err.
run() {
    rm -f ./*
    env -u MOS_CONSOLE -u MOS_CONSOLE_LOG -u MOS_COM1 -u MOS_COM2 MOS_DRIVE_C="$work/run" "$2" \
        timeout 10 "$ACDOOR_BUILD/$1" < /dev/null > "$work/out" 2> "$work/err"
    code=$?
}

line="names no line (none, tcp-listen:[ADDR:]PORT, tcp:HOST:PORT, fd:N, stdio, /dev/... or dropfile, then options ,telnet ,raw or ,rlogin and ,utf8 or ,cp437)"
file="is not a file in a directory that is there"
memory="is not a memory size in bytes (65536 to 983040)"
clock="is neither host nor a date and time YYYY-MM-DDTHH:MM:SS with an optional *FACTOR (a positive number)"

# program|setting|bad value|what the line says after the quoted value
while IFS='|' read -r program name value why; do
    step="$program $name=$value"
    run "$program" "$name=$value"
    [ "$code" = 2 ] || fail "exit code $code, not 2 (stderr: $(cat "$work/err"))"
    expected="$name: \"$value\" $why"
    [ "$(cat "$work/err")" = "$expected" ] || fail "stderr: $(cat "$work/err"), not: $expected"
    [ ! -s "$work/out" ] || fail "stdout: $(cat "$work/out")"
    [ -z "$(ls)" ] || fail "files written: $(ls)"
done <<CASES
acdoor|MOS_CLOCK|tomorrow|$clock
acdoor|MOS_COM1|bogus|$line
acdoor|MOS_COM2|bogus|$line
acdoor|MOS_COM1|stdio,fast|$line
acdoor|MOS_COM1|stdio,utf8,cp437|$line
acdoor|MOS_COM1|fd:3,rlogin,telnet|$line
acdoor|MOS_COM1|,raw|$line
acdoor|MOS_COM1|tcp-listen:telnet|$line
acdoor|MOS_COM1|tcp-listen:127.0.0.1:65536|$line
acdoor|MOS_COM1|tcp:localhost|$line
acdoor|MOS_COM1|tcp::23|$line
acdoor|MOS_COM1|fd:x|$line
acdoor|MOS_COM1|/dev/|$line
acdoor|MOS_COM1|dropfile,fast|$line
acdoor|MOS_COM1|dropfiles|$line
acdoor|MOS_CONSOLE|bogus|is neither tty nor none
acdoor|MOS_CONSOLE|TTY|is neither tty nor none
acdoor|MOS_CONSOLE_LOG|$work/missing/console.log|is neither a file that can be appended to nor none
acdoor|MOS_CONSOLE_LOG|$work/dir|is neither a file that can be appended to nor none
acdoor|MOS_DOS_MEMORY|abc|$memory
acdoor|MOS_DOS_MEMORY|12|$memory
acdoor|MOS_DOS_MEMORY|983041|$memory
acdoor|MOS_DOS_MEMORY|-655360|$memory
acdoor|MOS_DRIVE_D|$work/missing|is not a directory
acdoor|MOS_DRIVE_C|$work/file|is not a directory
acdoor|MOS_HEAP|4M|is not a heap size in bytes (1024 to 1073741824)
acdoor|MOS_LPT1|$work/missing/printer|$file
acdoor|MOS_LPT3|$work/dir|$file
acdoor|MOS_SCREEN_DUMP|$work/missing/screen|$file
acdoor|MOS_SCREEN_DUMP|$work/dir/|$file
acdoor|MOS_STALL_SECONDS|0|is not a number of seconds (1 to 86400)
acindex|MOS_COM2|bogus|$line
acindex|MOS_DOS_MEMORY|abc|$memory
acindex|MOS_DRIVE_Z|$work/missing|is not a directory
acindex|MOS_HEAP|1023|is not a heap size in bytes (1024 to 1073741824)
CASES

# Values the settings take: acdoor starts and ends through its fatal exit. A line that cannot be
# opened (nobody listening, no such device, a closed descriptor) is said and the door goes on.
while IFS='|' read -r name value; do
    step="acdoor $name=$value"
    run acdoor "$name=$value"
    [ "$code" = 99 ] || fail "exit code $code, not the fatal exit's 99 (stderr: $(cat "$work/err"))"
done <<CASES
MOS_COM1|none
MOS_COM1|dropfile
MOS_COM1|dropfile,raw
MOS_COM1|dropfile,telnet,utf8
MOS_COM1|stdio
MOS_COM1|stdio,telnet,cp437
MOS_COM1|fd:9
MOS_COM1|tcp:127.0.0.1:1
MOS_COM1|tcp:[::1]:1,raw
MOS_COM2|/dev/ttyS99,raw
MOS_CONSOLE|none
MOS_CONSOLE|tty
MOS_CONSOLE_LOG|none
MOS_CONSOLE_LOG|$work/console.log
MOS_DOS_MEMORY|65536
MOS_DOS_MEMORY|983040
MOS_DRIVE_D|$work/dir
MOS_HEAP|1024
MOS_LPT2|$work/printer
MOS_SCREEN_DUMP|$work/screen
MOS_STALL_SECONDS|86400
MOSDEBUG|bogus
CASES
echo "ok: bad settings refused with their lines, good ones taken"
