#!/usr/bin/env bash
# The fatal exit's 15-second pause is for a sysop at the node's keyboard. A wrong start with no
# local console (standard output not a terminal, MOS_CONSOLE=none, or standard input not a
# terminal) shows the kit's usage lines and ends with 99 within a second. On the console of a
# terminal (tmux) the pause stays: the door is still there a second after its prompt, and a key
# ends it; so does SIGTERM, as a host ending the door sends it.
set -u
source "$(dirname "$0")/lib/harness.bash"
door="$ACDOOR_BUILD/acdoor"
[ -x "$door" ] || { echo "acdoor not built: $door"; exit 1; }
cd "$work"
prompt="(15 second delay) Press (Enter):"
usage="Usage:   PROGRAM CONFIG_FILE SYSTEM_DIR [LOCAL]"

# Without a terminal: each run ends within a second.
# MOS_CONSOLE (- unset) then the arguments
while read -r console arguments; do
    step="no terminal, MOS_CONSOLE=$console, arguments: $arguments"
    rm -f ./*
    if [ "$console" = - ]; then setting=(-u MOS_CONSOLE); else setting=("MOS_CONSOLE=$console"); fi
    # shellcheck disable=SC2086  # the arguments are words
    started=$(now_us)
    env "${setting[@]}" MOS_DRIVE_C="$work" timeout 10 "$door" $arguments < /dev/null > out 2> err
    code=$?
    ended_within_1s "$started"
    [ "$code" = 99 ] || fail "exit code $code, not 99 (stderr: $(cat err))"
    grep -qxF "$usage" err || fail "no usage line on stderr: $(cat err)"
    grep -qxF "$prompt" err || fail "no pause line on stderr: $(cat err)"
    [ -s "\$door.err" ] || fail "no \$door.err"
done <<'CASES'
-
- acdoor.cfg
none
none acdoor.cfg
CASES

# On a tmux pane. door_on_pane NAME REDIRECTION ENV...: acdoor with no arguments on the pane NAME
# (standard input redirected unless REDIRECTION is -), its process id in NAME.pid (the shell
# execs it), its exit code in NAME.code when it ends.
door_on_pane() {
    local name=$1 redirection=$2
    shift 2
    [ "$redirection" = - ] && redirection=""
    tmux -L "$sock" new-session -d -s "$name" -x 80 -y 25 \
        "cd '$work' && sh -c 'echo \$\$ > $name.pid && exec env $* MOS_DRIVE_C=\"$work\" \"$door\"' $redirection;
         echo \$? > $name.code.new && mv $name.code.new $name.code; sleep 60"
}
ended() { [ -s "$work/$1.code" ]; }
alive() { [ -s "$work/$1.pid" ] && kill -0 "$(cat "$work/$1.pid")" 2> /dev/null && ! ended "$1"; }

# The console on the terminal, standard input its keyboard: the pause waits for the sysop.
for ending in key sigterm; do
    step="console on tmux, ended by $ending"
    door_on_pane "$ending" - MOS_CONSOLE=tty
    wait_for 10 on_screen "$prompt" "$ending" || fail "no pause prompt"
    alive "$ending" || fail "the door did not wait at the prompt"
    ! wait_for 1 ended "$ending" || fail "the door ended within a second of its prompt"
    if [ "$ending" = key ]; then
        tmux -L "$sock" send-keys -t "$ending" Enter
    else
        kill -TERM "$(cat "$work/$ending.pid")"
    fi
    wait_for 5 ended "$ending" || fail "the pause went on after the $ending"
    [ "$(cat "$work/$ending.code")" = 99 ] || fail "exit code $(cat "$work/$ending.code"), not 99"
done

# No keyboard for a sysop: standard input not the terminal, or the console headless on it.
while read -r name redirection console; do
    step="tmux, $name"
    door_on_pane "$name" "$redirection" "MOS_CONSOLE=$console"
    wait_for 10 ended "$name" || fail "the door still runs after 10 s (paused?)"
    [ "$(cat "$work/$name.code")" = 99 ] || fail "exit code $(cat "$work/$name.code"), not 99"
done <<'CASES'
stdin-null </dev/null tty
headless - none
CASES
echo "ok: the fatal exit pauses only for a sysop at the keyboard"
