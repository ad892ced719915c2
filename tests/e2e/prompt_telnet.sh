# The kit's prompts end to end: prompt_demo with COM1 on tcp-listen at 127.0.0.1, Debian's telnet
# as the caller in one tmux pane and the program's local screen (the sysop's) in another; then the
# same program in a local run. Both screens show the question in yellow and its options in green,
# the typed line echoed once, and the "More:" line wiped after the answer.
set -u
demo="$ACDOOR_BUILD/tests/prompt_demo"
[ -x "$demo" ] || { echo "prompt_demo not built: $demo"; exit 1; }
source "$(dirname "$0")/lib/harness.bash"

# shows PANE TEXT, count PANE TEXT: the pane shows TEXT; how many of its lines hold TEXT.
shows() { screen "$1" | grep -qF -- "$2"; }
count() { screen "$1" | grep -cF -- "$2"; }
esc=$'\e'
has_colour() { coloured_screen "$1" | grep -qF -- "$2" || fail "$1: no $(printf '%q' "$2")"; }

# What a screen shows at the question, at the first pause and after its answer. YELLOW, GREEN: the
# SGR codes that screen's terminal shows for the kit's bright yellow and green.
at_question() {
    local pane=$1 yellow=$2 green=$3
    wait_for 10 shows "$pane" "What is your name? (Enter)=none?" || fail "$pane: no question"
    has_colour "$pane" "${yellow}What is your name? "
    has_colour "$pane" "${green}(Enter)=none?"
}
at_first_pause() {
    local pane=$1 yellow=$2 green=$3
    wait_for 10 shows "$pane" "(60 left) More: (Enter) or (Y)es, (N)o, (NS)non-stop?" || fail "$pane: no More"
    [ "$(count "$pane" "john smith")" = 1 ] || fail "$pane: the typed line is not there exactly once"
    shows "$pane" "What is your name? (Enter)=none? john smith" || fail "$pane: echo not on the question's line"
    screen "$pane" | grep -qx "Hello, JOHN SMITH" || fail "$pane: no greeting"
    has_colour "$pane" "${yellow}) More: "
    has_colour "$pane" "${green}(Enter) or (Y)es, (N)o, (NS)non-stop?"
    screen "$pane" | grep -B1 -F "More:" | head -1 | grep -qx "Line 21" || fail "$pane: first pause not after line 21"
}
after_first_answer() {
    local pane=$1
    wait_for 10 shows "$pane" "Line 44" || fail "$pane: the listing did not go on"
    wait_for 5 shows "$pane" "More:" || fail "$pane: no second More"
    [ "$(count "$pane" "More:")" = 1 ] || fail "$pane: the answered More line was not wiped"
    screen "$pane" | grep -qx "Line 22" || fail "$pane: line 22 is not on a clean line"
}

# check_dialogue PANE YELLOW GREEN [SYSOP]: the whole dialogue typed into PANE; SYSOP, when given,
# is the local screen of a remote run, checked alongside in its own colours.
check_dialogue() {
    local pane=$1 yellow=$2 green=$3 sysop=${4:-}
    local bright_yellow="${esc}[93m" bright_green="${esc}[92m"
    at_question "$pane" "$yellow" "$green"
    [ -n "$sysop" ] && at_question "$sysop" "$bright_yellow" "$bright_green"
    tmux -L "$sock" send-keys -t "$pane" "john smith" Enter
    at_first_pause "$pane" "$yellow" "$green"
    [ -n "$sysop" ] && at_first_pause "$sysop" "$bright_yellow" "$bright_green"
    tmux -L "$sock" send-keys -t "$pane" y Enter
    after_first_answer "$pane"
    [ -n "$sysop" ] && after_first_answer "$sysop"
    tmux -L "$sock" send-keys -t "$pane" n Enter
    wait_for 10 in_log "listing stopped at 44" || fail "N did not stop the listing"
    wait_for 10 shows "$pane" "Press (Enter) to continue:" || fail "$pane: no press-enter"
    tmux -L "$sock" send-keys -t "$pane" Enter
    wait_for 10 in_log "closed" || fail "the program did not end"
}

# --- Remote: the caller on telnet, the sysop's screen beside it.
step=remote
: > "$work/log"
port=$(free_port)
tmux -L "$sock" -f /dev/null new-session -d -s sysop -x 80 -y 25 \
    "env MOS_CONSOLE=tty MOS_COM1=tcp-listen:127.0.0.1:$port timeout --foreground 60 '$demo' remote 2>>'$work/log'; sleep 60"
wait_for 10 bash -c "ss -ltn | grep -q '127.0.0.1:$port '" || fail "no listening port"
tmux -L "$sock" new-session -d -s caller -x 80 -y 25 "telnet 127.0.0.1 $port"
# telnet shows the kit's bold colours as bold plus the colour; the local screen as bright colours.
check_dialogue caller "${esc}[33m" "${esc}[32m" sysop
in_log "answer JOHN SMITH" || fail "answer not read"
echo "ok: remote"
tmux -L "$sock" kill-server 2>/dev/null

# --- Local: the sysop is the caller (a server of its own: the last one may still be going).
step=local
sock="$sock-local"
tmux_sockets+=("$sock")
: > "$work/log"
tmux -L "$sock" -f /dev/null new-session -d -s sysop -x 80 -y 25 \
    "env MOS_CONSOLE=tty timeout --foreground 60 '$demo' local 2>>'$work/log'; sleep 60"
check_dialogue sysop "${esc}[93m" "${esc}[92m"
echo "ok: local"
