# What the end-to-end scripts share; a script sources it first:
#     source "$(dirname "$0")/lib/harness.bash"
# It sets
#     work        a scratch directory of the script's own (XDG_RUNTIME_DIR is its .run/, where the
#                 doors offer their console sockets)
#     sock        the script's own tmux server: tmux -L "$sock"
#     step        what the script is at (a path, a mode), shown with a failure; empty at first
# and at exit kills every tmux server named in tmux_sockets (sock at first), ends the background
# processes whose ids stand in the variables named in background (demo_pid at first; a script
# empties the variable once it has waited for its process) and removes the scratch directory.
work=$(mktemp -d "${TMPDIR:-/tmp}/acdoor-$(basename "$0" .sh)-XXXXXX")
sock="acdoor-$(basename "$0" .sh)-$$"
# tmux leaves its socket file behind when a server ends: the script's servers keep theirs in the
# scratch directory, which goes at exit with the rest.
export TMUX_TMPDIR="$work"
# The doors' console sockets are the script's own too: no run meets another run's node 1.
export XDG_RUNTIME_DIR="$work/.run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
tmux_sockets=("$sock")
background=(demo_pid)
step=""

harness_cleanup() {
    local server var
    for server in "${tmux_sockets[@]}"; do tmux -L "$server" kill-server 2>/dev/null || true; done
    for var in "${background[@]}"; do
        if [ -n "${!var:-}" ]; then kill "${!var}" 2>/dev/null || true; fi
    done
    rm -rf "$work"
}
trap harness_cleanup EXIT

# screen [PANE]: the text of a pane of the script's tmux server (the pane "caller" by default).
screen() { tmux -L "$sock" capture-pane -p -t "${1:-caller}" 2>/dev/null; }
# coloured_screen [PANE]: the same with the SGR sequences of its colours.
coloured_screen() { tmux -L "$sock" capture-pane -e -p -t "${1:-caller}" 2>/dev/null; }

# fail MESSAGE: reports the failure with the log "$work/log" and every session of the script's
# tmux server, and ends the script.
fail() {
    echo "FAIL${step:+ ($step)}: $*"
    if [ -f "$work/log" ]; then echo "--- log"; cat "$work/log"; fi
    local session
    for session in $(tmux -L "$sock" list-sessions -F '#{session_name}' 2>/dev/null); do
        echo "--- $session"
        screen "$session" || true
    done
    exit 1
}

# wait_for SECONDS COMMAND...: polls every 0.1 s until the command succeeds; fails after SECONDS.
# The words are expanded once, before the first poll: a condition that must be looked at again at
# every poll is a function (on_screen, port_listening, ...), never a "$(...)" in the words.
wait_for() {
    local tries=$(($1 * 10)); shift
    while ((tries-- > 0)); do "$@" && return 0; sleep 0.1; done
    return 1
}

# now_us: the time of day in microseconds, to time a run with.
now_us() { local t=$EPOCHREALTIME; echo "${t//[.,]/}"; }
# ended_within_1s START_US: says how long the run that started at START_US (now_us) took, and
# fails unless it ended within a second.
ended_within_1s() {
    local took_ms=$((($(now_us) - $1) / 1000))
    [ "$took_ms" -lt 1000 ] || fail "took $took_ms ms, not within 1 s"
}

# on_screen PATTERN [PANE]: the pane shows a line that matches PATTERN (grep's).
on_screen() { screen "${2:-caller}" | grep -q -- "$1"; }
# in_log PATTERN: the log "$work/log" has a line that matches PATTERN.
in_log() { grep -q -- "$1" "$work/log"; }
# last_line_number: the number of the last "line N" on the caller's pane.
last_line_number() { screen | grep -o 'line [0-9]*' | tail -1 | tr -dc 0-9; }
# output_held: the last "line N" stays the same for 0.3 s (output has stopped).
# listing_past N: the last "line N" on the caller's pane is beyond line N.
listing_past() { local now; now=$(last_line_number); [ -n "$now" ] && [ "$now" -gt "$1" ]; }
output_held() { local before; before=$(last_line_number); sleep 0.3; [ "$(last_line_number)" = "$before" ]; }

# listening_port: the port that the program "$demo_pid", on tcp-listen at 127.0.0.1 port 0 under
# timeout(1), listens on: its listening socket belongs to timeout's child. Empty while there is none.
listening_port() { local child; child=$(pgrep -P "$demo_pid" | head -1); [ -n "$child" ] || return 0
    ss -ltnp 2>/dev/null | grep "pid=$child," | sed -E 's/.*127\.0\.0\.1:([0-9]+) .*/\1/' | head -1; }
# port_listening: the program "$demo_pid" listens on its port (listening_port finds it).
port_listening() { [ -n "$(listening_port)" ]; }
# free_port: a TCP port of 127.0.0.1 that is free now.
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
# sample_node: a scratch copy of sample/ in $work/node, indexed by acindex, as the current
# directory; sets node, door and indexer.
sample_node() {
    door="$ACDOOR_BUILD/acdoor"
    indexer="$ACDOOR_BUILD/acindex"
    [ -x "$door" ] || { echo "acdoor not built: $door"; exit 1; }
    [ -x "$indexer" ] || { echo "acindex not built: $indexer"; exit 1; }
    node="$work/node"
    mkdir -p "$node"
    cp -R "$ACDOOR_SOURCE/sample/." "$node/"
    cd "$node" || fail "no node directory"
    printf 'BLT1\npcblist.txt\n' | "$indexer" > "$work/acindex.out" 2>&1 || fail "acindex failed"
}
