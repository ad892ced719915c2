#!/usr/bin/env bash
# The README's exit-code table against the sources: every exit code the programs can end with
# (the literal codes of halt and host::exit_process, acindex's named codes, the fault signals'
# codes) has a row, and every code of a row is one the sources use. acdoor(1)'s EXIT STATUS and
# acdoor --help name each of acdoor's codes too. A code that a change adds without a word in the
# documents fails here.
set -u
source "$(dirname "$0")/lib/harness.bash"
src="$ACDOOR_SOURCE"

cd "$src"
# The codes in the sources, from each place a process end is decided: a pattern (grep -E) and the
# directories it is looked for in; the numbers of every match are codes.
sources=$(while read -r pattern where; do
    grep -rhoE --include='*.cpp' --include='*.h' "$pattern" $where | grep -oE '[0-9]+'
done <<'PLACES'
\<halt\([0-9]+                                                  pc kit door indexer
\<exit_process\([0-9]+                                          pc kit door indexer
\<acindex_exit_[a-z_]+[[:space:]]*=[[:space:]]*[0-9]+           indexer
SIGFPE[[:space:]]*\?[[:space:]]*[0-9]+[[:space:]]*:[[:space:]]*[0-9]+   pc/host
PLACES
)
sources=$(sort -un <<< "$sources")
[ -n "$sources" ] || fail "no exit code found in the sources"
for code in 0 1 2 99 200; do  # one of each kind of place, or the search itself is broken
    grep -qx "$code" <<< "$sources" || fail "the search missed exit code $code: $(echo $sources)"
done

step=README
# The table under "## Exit codes": the code column of each row.
table=$(awk '/^## / { in_table = ($0 == "## Exit codes") } in_table && /^\| [a-z]/' README.md)
[ -n "$table" ] || fail "no exit-code table in the README"
documented=$(awk -F'|' '{ print $3 }' <<< "$table" | grep -oE '[0-9]+' | sort -un)
for code in $sources; do
    grep -qx "$code" <<< "$documented" || fail "exit code $code is used in the sources, not in the README's table"
done
for code in $documented; do
    grep -qx "$code" <<< "$sources" || fail "the README's table names exit code $code, which no source uses"
done
# Every row says when.
while IFS='|' read -r _ program code when _; do
    [ -n "${when// /}" ] || fail "the row of $program $code says nothing"
done <<< "$table"

step="acdoor(1)"
# acdoor's codes (the table's rows for acdoor) are the tags of EXIT STATUS.
status_tags=$(awk '/^\.SH/ { in_status = ($0 ~ /EXIT STATUS/) } in_status && tag { print; tag = 0 }
                   in_status && /^\.TP/ { tag = 1 }' man/acdoor.1 | grep -oE '[0-9]+' | sort -un)
acdoor_codes=$(awk -F'|' '$2 ~ /acdoor/ { print $3 }' <<< "$table" | grep -oE '[0-9]+' | sort -un)
for code in $acdoor_codes; do
    grep -qx "$code" <<< "$status_tags" || fail "acdoor's exit code $code has no entry in acdoor(1)'s EXIT STATUS"
done
step="acdoor --help"
# The usage's "Exit status:" sentence names them as well.
help=$(MOS_CONSOLE=none "$ACDOOR_BUILD/acdoor" --help | sed -n '/^Exit status:/,/^See /p' | grep -oE '[0-9]+' | sort -un)
for code in $acdoor_codes; do
    grep -qx "$code" <<< "$help" || fail "acdoor --help does not name exit code $code"
done
echo "ok: exit codes $(echo $sources) documented"
