# acdoor in a local run, as the sysop tries it: a scratch copy of the sample node indexed by
# acindex, the door in tmux at 80x25. Banner and menu, a search of 212 with its two pages, the
# international boards, the display menu, help, and the way out; PCBOARD.SYS stays as it was and
# the USERS record is written back.
set -u
source "$(dirname "$0")/lib/harness.bash"
sample_node
sys_before=$(md5sum < PCBOARD.SYS)
touch -d '2020-01-01 00:00' USERS

shows() { screen | grep -qF -- "$1"; }
count() { screen | grep -cF -- "$1"; }
keys() { tmux -L "$sock" send-keys -t caller "$@"; }
# answer TEXT EXPECTED: types TEXT and Enter, then waits for EXPECTED on the screen.
answer() { keys "$1" Enter; wait_for 10 shows "$2" || fail "after '$1': no '$2'"; }

step=start
tmux -L "$sock" -f /dev/null new-session -d -s caller -x 80 -y 25 \
    "cd '$node' && env MOS_CONSOLE=tty MOS_DRIVE_C='$node' timeout -k 3 --foreground 60 '$door' acdoor.cfg 'C:\\' LOCAL 2>>'$work/log'; echo \"exit code \$?\" >> '$work/log'; sleep 60"
wait_for 10 shows "Enter your choice" || fail "no main menu"
shows "PCBoard Bulletin Board List" || fail "no banner"
shows "Enter Q to return to the Board" || fail "no Q line"
coloured_screen | grep -qF "PCBoard Bulletin Board List" || fail "no banner colour"

step=search
answer s "Enter area code to search for"
answer 212 "More: (Enter), (Y)es, (N)o, (NS)Non-stop?"
[ "$(count "(212) ")" = 7 ] || fail "the first page does not hold seven boards"
shows "Bulletin boards of the area code you asked for" || fail "no listing heading"
screen | grep -q "used, .* left) More:" || fail "no time before More"
answer "" "Press (Enter) to continue:"
[ "$(count "(212) ")" = 2 ] || fail "the second page does not hold the last two boards"
shows "Upper West Link" || fail "the last board is missing"
answer "" "Enter your choice"

step=international
answer i "Press (Enter) to continue:"
shows "Coral Coast" || fail "no international board"
shows "Enter area code" && fail "choice I asked for a code"
answer "" "Enter your choice"

step=000
answer s "Enter area code to search for"
answer 000 "Thames Side BBS"
answer "" "Enter your choice"

step=display
answer d "Enter your Choice"
shows "Area Code Display" || fail "no display menu title"
answer a "Press (Enter) to continue:"
shows "Area codes of the sample list, by place" || fail "acdata.a not shown"
answer "" "Enter your Choice"
answer n "Area codes of the sample list, by number"
answer "" "Enter your Choice"
answer q "Enter your choice"

step=help
answer h "How to use the area code door"
answer "" "Enter your choice"

step=exit
keys q Enter
wait_for 10 in_log "exit code" || fail "the door did not end"
in_log "exit code 0" || fail "exit code is not 0"
shows "Thank you for using" || fail "no closing line"
shows "PCBoard Roster" || fail "no closing line"
[ "$(md5sum < PCBOARD.SYS)" = "$sys_before" ] || fail "PCBOARD.SYS changed in a local run"
[ "$(stat -c %Y USERS)" -gt "$(date -d '2020-01-02' +%s)" ] || fail "USERS record not written back"
[ "$(stat -c %s USERS)" = 800 ] || fail "USERS changed size"
[ ! -e '$door.err' ] || fail "a fatal exit: $(cat '$door.err')"
echo "ok: local run"
