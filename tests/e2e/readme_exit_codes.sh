#!/usr/bin/env bash
# The README's exit-code table against the sources, program by program: every exit code that
# acdoor, acindex, acdoor-server or the installed scripts (acdoor-init, acdoor-guest) can end with has a row of
# that program, and every code of a row is one the
# program's sources use. acdoor(1)'s and acdoor-server(1)'s EXIT STATUS and their --help name
# each of the program's codes too. The codes are read from the sources (lib/exit_codes.py says how), so a change that adds an
# exit code, or a place of ending the process whose code cannot be told, fails here until the
# documents have its row.
set -u
source "$(dirname "$0")/lib/harness.bash"
src="$ACDOOR_SOURCE"
cd "$src"

step=sources
python3 "$src/tests/e2e/lib/exit_codes.py" "$src" > "$work/codes" 2> "$work/codes.err" ||
    fail "$(cat "$work/codes.err")"
codes_of() { awk -v p="$1" '$1 == p { print $2 }' "$work/codes" | sort -un; }
programs="acdoor acindex acdoor-server acdoor-init acdoor-guest"
declare -A sources_of
for program in $programs; do sources_of[$program]=$(codes_of "$program"); done
crash_codes=$(codes_of crash)
# One of each kind of place, or the search itself is broken: a literal halt (acdoor's 1 and 99),
# a setting's exit_process (2), a named constant (acindex's 5), main's return (0), the fault
# handler (200).
# The scripts: an exit of their own (acdoor-init's 2, acdoor-guest's 143). The door server: a
# return of its named codes (2).
for expected in "acdoor 1" "acdoor 99" "acdoor 2" "acindex 5" "acindex 0" "acdoor 0" "acindex 200" \
                "acdoor-init 2" "acdoor-guest 143" "acdoor-server 2"; do
    grep -qx "$expected" "$work/codes" || fail "the search missed \"$expected\": $(tr '\n' ' ' < "$work/codes")"
done

step=README
# The table under "## Exit codes": program | code(s) | when.
table=$(awk '/^## / { in_table = ($0 == "## Exit codes") } in_table && /^\| [a-z]/' README.md)
[ -n "$table" ] || fail "no exit-code table in the README"
while IFS='|' read -r _ program code when _; do
    [ -n "${when// /}" ] || fail "the row of $program $code says nothing"
done <<< "$table"
documented_of() { awk -F'|' -v p="$1" '$2 ~ ("(^| )" p "[ ,]") { print $3 }' <<< "$table" | grep -oE '[0-9]+' | sort -un; }
for program in $programs; do
    documented=$(documented_of "$program")
    for code in ${sources_of[$program]}; do
        grep -qx "$code" <<< "$documented" || fail "$program can end with $code, which the README's table has no $program row for"
    done
    for code in $documented; do
        grep -qx "$code" <<< "${sources_of[$program]}" || fail "the README's table names $program's exit code $code, which its sources never use"
    done
done

for program in acdoor acdoor-server; do
    step="$program(1)"
    status_tags=$(awk '/^\.SH/ { in_status = ($0 ~ /EXIT STATUS/) } in_status && tag { print; tag = 0 }
                       in_status && /^\.TP/ { tag = 1 }' "man/$program.1" | grep -oE '[0-9]+' | sort -un)
    for code in ${sources_of[$program]}; do
        grep -qx "$code" <<< "$status_tags" || fail "$program's exit code $code has no entry in $program(1)'s EXIT STATUS"
    done
    step="$program --help"
    # The usage's "Exit status:" sentence names every code but a crash's inside the fatal exit.
    help=$(MOS_CONSOLE=none "$ACDOOR_BUILD/$program" --help | sed -n '/^Exit status:/,/^See /p' | grep -oE '[0-9]+' | sort -un)
    for code in ${sources_of[$program]}; do
        grep -qx "$code" <<< "$crash_codes" && continue
        grep -qx "$code" <<< "$help" || fail "$program --help does not name exit code $code"
    done
done
summary=$(for program in $programs; do printf '%s %s; ' "$program" "$(echo ${sources_of[$program]})"; done)
echo "ok: exit codes documented: $summary"
