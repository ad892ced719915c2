#!/usr/bin/env bash
# The man pages render without a warning (groff -ww, man -l, mandoc's lint where it is
# installed), have their sections (REPORTING BUGS among them) and a .TH line the build can put the
# version in, and acdoor-settings(5) has an entry for every MOS setting that the code reads or
# the README's tables name (MOS_DRIVE_C standing for every drive letter), so that no setting goes undocumented.
set -u
source "$(dirname "$0")/lib/harness.bash"
man_dir="$ACDOOR_SOURCE/man"

for page in acdoor.1 acindex.1 acdoor-server.1 acdoor-settings.5; do
    step=$page
    [ -f "$man_dir/$page" ] || fail "missing"
    warnings=$(groff -ww -z -man "$man_dir/$page" 2>&1) || fail "groff failed: $warnings"
    [ -z "$warnings" ] || fail "groff: $warnings"
    warnings=$(MANWIDTH=80 man --warnings -l "$man_dir/$page" 2>&1 > "$work/rendered")
    [ -z "$warnings" ] || fail "man -l: $warnings"
    grep -q "^NAME" "$work/rendered" || fail "man -l rendered no NAME section"
    if command -v mandoc > /dev/null; then
        warnings=$(mandoc -T lint "$man_dir/$page" 2>&1) || fail "mandoc: $warnings"
        [ -z "$warnings" ] || fail "mandoc: $warnings"
    fi
done

# The sections every page must have, and
# the .TH line of every page: its fourth field the bare package name, which the build turns into
# "acdoor VERSION" for the footer.
while read -r page sections; do
    step="$page sections"
    IFS='|' read -r -a wanted <<< "$sections"
    for section in "${wanted[@]}"; do
        grep -qE "^\.SH \"?$section\"?\$" "$man_dir/$page" || fail "no section $section"
    done
done <<'PAGES'
acdoor.1 NAME|SYNOPSIS|DESCRIPTION|EXIT STATUS|BUGS|REPORTING BUGS|SEE ALSO
acindex.1 NAME|SYNOPSIS|DESCRIPTION|THE BLT BULLETIN|EXIT STATUS|BUGS|REPORTING BUGS|SEE ALSO
acdoor-server.1 NAME|SYNOPSIS|DESCRIPTION|OPTIONS|SIGNALS|EXIT STATUS|BUGS|REPORTING BUGS|SEE ALSO
acdoor-settings.5 NAME|DESCRIPTION|ENVIRONMENT|REPORTING BUGS|SEE ALSO
PAGES
for page in acdoor.1 acindex.1 acdoor-server.1 acdoor-settings.5; do
    step="$page footer"
    grep -qE '^\.TH [^ ]+ [0-9] [0-9-]+ acdoor "acdoor manual"$' "$man_dir/$page" ||
        fail "the .TH line is not NAME SECTION DATE acdoor \"acdoor manual\": $(grep '^\.TH' "$man_dir/$page")"
done

# The entries of ENVIRONMENT: the words of every tag line (the line after .TP).
step=settings
entries=$(awk '/^\.SH/ { in_env = ($2 == "ENVIRONMENT") }
               in_env && tag { print; tag = 0 }
               in_env && /^\.TP/ { tag = 1 }' "$man_dir/acdoor-settings.5" |
          sed -E 's/^\.[A-Z]+ //; s/\\f[A-Z]//g; s/[",]/ /g' | tr -s ' ' '\n' | sort -u)
settings=$( (grep -rhoE '"MOS_[A-Z0-9_]*"|(setting|env_switch|environment_value<[0-9]+>)\("MOS[A-Z0-9_]*"' \
                 --include='*.cpp' --include='*.h' "$ACDOOR_SOURCE"/{pc,kit,door,indexer,formats} |
             grep -oE 'MOS[A-Z0-9_]*'
             grep -oE '^\| `MOS[A-Z0-9_]*`' "$ACDOOR_SOURCE/README.md" | grep -oE 'MOS[A-Z0-9_]*') |
          sed -E 's/^MOS_DRIVE_[A-Z]$/MOS_DRIVE_/' | sort -u)
[ -n "$settings" ] || fail "found no settings in the code"
grep -qx MOS_DRIVE_ <<< "$settings" || fail "the drive settings were not found in the code"
for name in $settings; do
    grep -qx -- "$name" <<< "$entries" || fail "$name has no entry in acdoor-settings(5)"
done
echo "ok: man pages ($(wc -w <<< "$settings") settings documented)"
