#!/usr/bin/env bash
# The local console on a real terminal: console_demo in a detached tmux session of 80x25.
# Checks the text, colours and cursor the pane shows, the bell, the notice on a small terminal, keys sent with send-keys arriving as BIOS
# character and scan code, the screen dump, the terminal handed to a child process and taken back,
# and the terminal's modes restored after the exit.
set -euo pipefail
demo=${CONSOLE_DEMO:-$ACDOOR_BUILD/tests/console_demo}
[ -x "$demo" ] || { echo "console_demo not built: $demo"; exit 1; }
command -v tmux >/dev/null || { echo "tmux is missing"; exit 1; }

source "$(dirname "$0")/lib/harness.bash"

# Polls the pane until the pattern shows, for at most 10 seconds.
shows() { wait_for 10 on_screen "$1" console || fail "the pane never showed /$1/"; }

# The child that 'x' runs: it records the terminal's modes it was handed and leaves a mark on it.
printf '#!/bin/sh\nstty -a > %s/child_stty\necho CHILD WAS HERE\nsleep 0.3\n' "$work" > "$work/child.sh"
chmod +x "$work/child.sh"

tmux -L "$sock" -f /dev/null new-session -d -s console -x 80 -y 25 \
    "env MOS_CONSOLE=tty MOS_SCREEN_DUMP=$work/screen.txt '$demo' '$work/child.sh'; echo \"exit \$?\" > $work/exit; stty -a > $work/stty; sleep 60"
tmux -L "$sock" set-option -g window-size manual >/dev/null 2>&1 || true
shows 'Press keys; q ends\.'

# Text and its place.
pane=$(screen console)
line() { sed -n "$1p" <<<"$pane"; }
[ "$(line 1)" = "Console demo: local screen" ] || fail "row 1: $(line 1)"
[[ "$(line 2)" == " reverse  yellow on blue  blinking"* ]] || fail "row 2: $(line 2)"
[ "$(line 4)" = "ANSI green red on grey" ] || fail "row 4: $(line 4)"
[ "$(line 24)" = " footer row 24" ] || fail "row 24: $(line 24)"
[ "$(line 25)" = " footer row 25" ] || fail "row 25: $(line 25)"
[ "$(tmux -L "$sock" display -p '#{cursor_x},#{cursor_y}')" = "0,6" ] || fail "cursor not at row 7, column 1"

# Colours: the attribute of each piece as the terminal got it.
colours=$(coloured_screen console)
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
[ "$(tmux -L "$sock" display -p '#{window_bell_flag}')" = 1 ] || fail "no bell on the terminal"

# A terminal smaller than the screen gets a notice; at 80x25 again the screen comes back.
tmux -L "$sock" resize-window -x 70 -y 20
shows "needs 80 columns and 24 rows"
tmux -L "$sock" resize-window -x 80 -y 25
shows "^Console demo: local screen\$"

# Keys: F10, Alt-N, Shift-F1, Up, PgDn, Ctrl-K, Esc.
expected=("char 00 scan 44 then 44" "char 00 scan 31 then 31" "char 00 scan 54 then 54"
          "char 00 scan 48 then 48" "char 00 scan 51 then 51" "char 0B scan 25" "char 1B scan 01")
keys=(F10 M-n S-F1 Up NPage C-k Escape)
for i in "${!keys[@]}"; do
    tmux -L "$sock" send-keys "${keys[$i]}"
    shows "^key $((i + 1)): ${expected[$i]}\$"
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
tmux -L "$sock" send-keys x
shows "CHILD WAS HERE"
shows "^child ended\$"
screen console | grep -q "CHILD WAS HERE" && fail "the screen was not redrawn after the child"
[ "$(screen console | sed -n 1p)" = "Console demo: local screen" ] || fail "row 1 after the child"
for mode in icanon isig echo; do
    grep -qE "(^| )$mode( |$)" "$work/child_stty" || fail "the child got the terminal without $mode"
done
tmux -L "$sock" send-keys y
shows "^key 9: char 79 scan 15\$"

tmux -L "$sock" send-keys q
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
