#!/usr/bin/env bash
# acindex's command line: --help and --version (-h, -?, -V) answer on standard output and write
# nothing into the directory, though a bulletin and answers are there for a run; any other argument
# that starts with '-' is refused with a usage line on standard error and exit code 2, nothing read or
# written either.
set -u
source "$(dirname "$0")/lib/harness.bash"
indexer="$ACDOOR_BUILD/acindex"
[ -x "$indexer" ] || { echo "acindex not built: $indexer"; exit 1; }
version=$(sed -nE 's/^project\(acdoor VERSION ([0-9.]+) .*/\1/p' "$ACDOOR_SOURCE/CMakeLists.txt")
cd "$work"
mkdir node
printf '(212) One\r\nSecond\r\n' > node/BLT1
printf 'earlier board list' > node/pcblist.txt
printf 'earlier index' > node/ac.idx
# The directory's own time shows a file made and deleted again.
listing() { (cd node && stat -c %y . && ls -lA --time-style=+%s.%N && md5sum ./*); }
before=$(listing)

# code stream arguments... | the first line printed (the arguments are split, never globbed)
while IFS='|' read -r head first; do
    read -r code stream arguments <<< "$head"
    first=${first# }
    step="acindex $arguments"
    # shellcheck disable=SC2086  # the arguments are split on purpose
    (set -f && cd node && printf '\n\n' | MOS_CONSOLE=none timeout 5 "$indexer" $arguments > ../out 2> ../err)
    status=$?
    [ "$status" = "$code" ] || fail "exit code $status, want $code (stdout: $(cat out); stderr: $(cat err))"
    if [ "$stream" = out ]; then
        [ ! -s err ] || fail "stderr: $(cat err)"
        got=$(head -1 out)
    else
        [ ! -s out ] || fail "stdout: $(cat out)"
        grep -q '^Usage: acindex' err || fail "no usage line on stderr: $(cat err)"
        got=$(head -1 err)
    fi
    [ "$got" = "${first//@V@/$version}" ] || fail "first line: $got"
    [ "$(listing)" = "$before" ] || fail "the directory changed: $(listing)"
done <<'CASES'
0 out -h | Usage: acindex
0 out --help | Usage: acindex
0 out --version | acindex @V@
0 out -? | Usage: acindex
0 out -V | acindex @V@
2 err -x | acindex: unknown option -x
2 err --frobnicate | acindex: unknown option --frobnicate
2 err - | acindex: unknown option -
2 err -- | acindex: unknown option --
2 err -hx | acindex: unknown option -hx
2 err --HELP | acindex: unknown option --HELP
2 err --help extra | acindex: no other argument with --help
2 err -h -h | acindex: no other argument with -h
2 err -V x | acindex: no other argument with -V
2 err -v | acindex: unknown option -v
2 err BLT1 -x | acindex: unknown option -x
CASES

# Without options it builds, as ever.
step="acindex"
(cd node && printf '\n\n' | timeout 20 "$indexer" > ../out 2> ../err) || fail "a plain run: $(cat out err)"
[ "$(stat -c %s node/ac.idx)" = 6 ] || fail "a plain run did not write ac.idx"
echo "ok: acindex options"
