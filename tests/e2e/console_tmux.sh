#!/usr/bin/env bash
# The local console on a real terminal: console_demo in a detached tmux session of 80x25.
# Checks the text, colours and cursor the pane shows, the bell, the notice on a small terminal, keys sent with send-keys arriving as BIOS
# character and scan code, the screen dump, the terminal handed to a child process and taken back,
# and the terminal's modes restored after the exit.
set -euo pipefail
demo=${CONSOLE_DEMO:-$ACDOOR_BUILD/tests/console_demo}
[ -x "$demo" ] || { echo "console_demo not built: $demo"; exit 1; }
command -v tmux >/dev/null || { echo "tmux is missing"; exit 1; }

work=$(mktemp -d)
socket=console-e2e-$$
cleanup() { tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

fail() { echo "FAIL: $*"; echo "--- pane:"; tmux -L "$socket" capture-pane -p 2>/dev/null || true; exit 1; }

# Polls the pane until the pattern shows (grep -E), for at most 10 seconds.
wait_for() {
    local pattern=$1 deadline=$((SECONDS + 10))
    while ! tmux -L "$socket" capture-pane -p | grep -qE -- "$pattern"; do
        [ $SECONDS -lt $deadline ] || fail "the pane never showed /$pattern/"
        sleep 0.1
    done
}

# The child that 'x' runs: it records the terminal's modes it was handed and leaves a mark on it.
printf '#!/bin/sh\nstty -a > %s/child_stty\necho CHILD WAS HERE\nsleep 0.3\n' "$work" > "$work/child.sh"
chmod +x "$work/child.sh"

tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 \
    "env MOS_CONSOLE=tty MOS_SCREEN_DUMP=$work/screen.txt '$demo' '$work/child.sh'; echo \"exit \$?\" > $work/exit; stty -a > $work/stty; sleep 60"
tmux -L "$socket" set-option -g window-size manual >/dev/null 2>&1 || true
wait_for 'Press keys; q ends\.'

# Text and its place.
pane=$(tmux -L "$socket" capture-pane -p)
line() { sed -n "$1p" <<<"$pane"; }
[ "$(line 1)" = "Console demo: local screen" ] || fail "row 1: $(line 1)"
[[ "$(line 2)" == " reverse  yellow on blue  blinking"* ]] || fail "row 2: $(line 2)"
[ "$(line 4)" = "ANSI green red on grey" ] || fail "row 4: $(line 4)"
[ "$(line 24)" = " footer row 24" ] || fail "row 24: $(line 24)"
[ "$(line 25)" = " footer row 25" ] || fail "row 25: $(line 25)"
[ "$(tmux -L "$socket" display -p '#{cursor_x},#{cursor_y}')" = "0,6" ] || fail "cursor not at row 7, column 1"

# Colours: the attribute of each piece as the terminal got it.
colours=$(tmux -L "$socket" capture-pane -e -p)
expect_colour() {  # the SGR run (as capture-pane -e writes it) right before the text
    grep -qF -- "$1$2" <<<"$colours" || fail "no '$2' in colour $(printf '%q' "$1")"
}
esc=$'\e'
expect_colour "${esc}[97m${esc}[40m" "Console demo"            # bright white on black
expect_colour "${esc}[30m${esc}[47m" " reverse "              # black on light grey
expect_colour "${esc}[93m${esc}[44m" " yellow on blue "       # yellow on blue
expect_colour "${esc}[5m${esc}[30m${esc}[47m" " blinking "    # blinking reverse
expect_colour "${esc}[92m" "ANSI green"                       # ANSI bold green
expect_colour "${esc}[31m${esc}[47m" "red on grey"            # ANSI red on white

# The bell written through DOS reached the terminal.
[ "$(tmux -L "$socket" display -p '#{window_bell_flag}')" = 1 ] || fail "no bell on the terminal"

# A terminal smaller than the screen gets a notice; at 80x25 again the screen comes back.
tmux -L "$socket" resize-window -x 70 -y 20
wait_for "needs 80 columns and 25 rows"
tmux -L "$socket" resize-window -x 80 -y 25
wait_for "^Console demo: local screen\$"

# Keys: F10, Alt-N, Shift-F1, Up, PgDn, Ctrl-K, Esc.
expected=("char 00 scan 44 then 44" "char 00 scan 31 then 31" "char 00 scan 54 then 54"
          "char 00 scan 48 then 48" "char 00 scan 51 then 51" "char 0B scan 25" "char 1B scan 01")
keys=(F10 M-n S-F1 Up NPage C-k Escape)
for i in "${!keys[@]}"; do
    tmux -L "$socket" send-keys "${keys[$i]}"
    wait_for "^key $((i + 1)): ${expected[$i]}\$"
done

# The dump follows the screen whenever the program waits.
deadline=$((SECONDS + 10))
until grep -q "^13|key 7: char 1B scan 01 *|$" "$work/screen.txt" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || fail "the screen dump does not show key 7"
    sleep 0.1
done
grep -q "^cursor 14 1$" "$work/screen.txt" || fail "dump cursor: $(head -1 "$work/screen.txt")"
grep -q "^01|0F0F0F" "$work/screen.txt" || fail "dump attributes of row 1"

# A child process gets the terminal in its normal modes; afterwards the screen is drawn again.
tmux -L "$socket" send-keys x
wait_for "CHILD WAS HERE"
wait_for "^child ended\$"
tmux -L "$socket" capture-pane -p | grep -q "CHILD WAS HERE" && fail "the screen was not redrawn after the child"
[ "$(tmux -L "$socket" capture-pane -p | sed -n 1p)" = "Console demo: local screen" ] || fail "row 1 after the child"
for mode in icanon isig echo; do
    grep -qE "(^| )$mode( |$)" "$work/child_stty" || fail "the child got the terminal without $mode"
done
tmux -L "$socket" send-keys y
wait_for "^key 9: char 79 scan 15\$"

tmux -L "$socket" send-keys q
deadline=$((SECONDS + 10))
until [ -s "$work/stty" ]; do
    [ $SECONDS -lt $deadline ] || fail "console_demo did not end"
    sleep 0.1
done
grep -q "^exit 0$" "$work/exit" || fail "exit status: $(cat "$work/exit")"
for mode in icanon isig echo; do
    grep -qE "(^| )$mode( |$)" "$work/stty" || fail "terminal left without $mode"
done
echo "console in tmux: text, colours, cursor, keys, dump and restore all as expected"
