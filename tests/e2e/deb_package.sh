#!/usr/bin/env bash
# make deb from a release build of its own: the package carries the version of CMakeLists.txt,
# a Depends field that dpkg-shlibdeps computed, the copyright file with the MIT licence, and
# only files under /usr. Unpacked into a scratch root (dpkg-deb -x), its acindex indexes its
# sample and its acdoor answers --version; its acdoor-init makes a door directory. The README is
# there compressed, the programs have no .comment section, the man pages' footers carry the
# version, and a second make deb in another directory gives the same bytes. Where lintian is
# installed, it reports nothing beyond the package's own overrides.
set -u
source "$(dirname "$0")/lib/harness.bash"
version=$(sed -nE 's/^project\(acdoor VERSION ([0-9.]+) .*/\1/p' "$ACDOOR_SOURCE/CMakeLists.txt")
[ -n "$version" ] || fail "no version in CMakeLists.txt"

step="make deb"
make -C "$ACDOOR_SOURCE" --no-print-directory DEB_BUILD_DIR="$work/build" deb > "$work/deb.log" 2>&1 ||
    { tail -30 "$work/deb.log"; fail "make deb failed"; }
deb="$work/build/acdoor_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no package $deb: $(ls "$work/build"/*.deb 2>/dev/null)"

step=control
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = acdoor ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), not $version"
field Depends | grep -qE '(^|, )libc6 \(>= [0-9.]+\)' || fail "Depends lacks libc6: $(field Depends)"
field Depends | grep -qE '(^|, )libstdc\+\+6 \(>= [0-9.]+\)' || fail "Depends lacks libstdc++6: $(field Depends)"
field Description | sed -n 2p | grep -q 'PCBoard' || fail "no long description"
outside=$(dpkg-deb -c "$deb" | awk '{ print $6 }' | grep -vE '^\./(usr/?|usr/.*)$')
[ -z "$outside" ] || fail "files outside /usr: $outside"

step=unpacked
root="$work/root"
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x failed"
grep -q 'Permission is hereby granted' "$root/usr/share/doc/acdoor/copyright" || fail "no MIT licence in copyright"
zcat "$root/usr/share/doc/acdoor/changelog.gz" | head -1 | grep -qF "acdoor ($version)" || fail "changelog's version"
[ -f "$root/usr/share/man/man1/acdoor.1.gz" ] && [ -f "$root/usr/share/man/man5/acdoor-settings.5.gz" ] ||
    fail "man pages missing"
[ "$("$root/usr/bin/acdoor" --version)" = "acdoor $version" ] || fail "acdoor --version: $("$root/usr/bin/acdoor" --version)"
mkdir "$work/node"
cp -R "$root/usr/share/acdoor/sample/." "$work/node/"
cd "$work/node"
printf 'BLT1\npcblist.txt\n' | "$root/usr/bin/acindex" > "$work/acindex.out" 2>&1 ||
    fail "unpacked acindex: $(cat "$work/acindex.out")"
# The sample's boards are in the list, the area index holds whole 6-byte entries.
records=$(($(stat -c %s pcblist.txt) / 164))
[ "$records" -gt 0 ] && [ $(($(stat -c %s pcblist.txt) % 164)) = 0 ] || fail "pcblist.txt is not whole records"
[ -s ac.idx ] && [ $(($(stat -c %s ac.idx) % 6)) = 0 ] || fail "ac.idx is not whole entries"
grep -q "$records" "$work/acindex.out" || fail "acindex did not report $records board records"

step="unpacked documents and programs"
doc="$root/usr/share/doc/acdoor"
[ -f "$doc/README.md.gz" ] && [ ! -e "$doc/README.md" ] || fail "the README is not compressed: $(ls "$doc")"
zcat "$doc/README.md.gz" | cmp -s - "$ACDOOR_SOURCE/README.md" || fail "README.md.gz is not the README"
[ "$(od -An -tu4 -j4 -N4 "$doc/README.md.gz" | tr -d ' ')" = 0 ] || fail "README.md.gz carries a time stamp"
[ "$("$root/usr/bin/acdoor-server" --version)" = "acdoor-server $version" ] || fail "acdoor-server --version"
[ -f "$root/usr/share/man/man1/acdoor-server.1.gz" ] || fail "acdoor-server(1) missing"
[ -f "$doc/examples/acdoor-server.service" ] || fail "the door server's unit missing"
for program in acdoor acindex acdoor-server; do
    sections=$(readelf -S -W "$root/usr/bin/$program") || fail "readelf $program"
    grep -qE ' \.comment ' <<< "$sections" && fail "$program has a .comment section"
    grep -qE ' \.symtab ' <<< "$sections" && fail "$program is not stripped"
done
for page in man1/acdoor.1 man1/acindex.1 man1/acdoor-server.1 man5/acdoor-settings.5; do
    zcat "$root/usr/share/man/$page.gz" | grep -qE "^\.TH [^ ]+ [0-9] [0-9-]+ \"acdoor $version\" " ||
        fail "$page's footer lacks the version: $(zcat "$root/usr/share/man/$page.gz" | grep '^\.TH')"
done
MANWIDTH=80 man -l "$root/usr/share/man/man1/acdoor.1.gz" 2> /dev/null | tail -1 | grep -q "acdoor $version" ||
    fail "the rendered footer lacks the version"
"$root/usr/libexec/acdoor/acdoor-init" "$work/door" > "$work/init.out" 2>&1 || fail "acdoor-init: $(cat "$work/init.out")"
cmp -s "$work/door/ac.idx" "$work/node/ac.idx" || fail "acdoor-init's ac.idx differs from acindex's"
[ -z "$(field Homepage)" ] || fail "a Homepage field, but the project has no home page: $(field Homepage)"

step="same bytes"
# Another build directory, a later time: the package is the same, byte for byte, and every time
# in it is SOURCE_DATE_EPOCH as the Makefile takes it.
make -C "$ACDOOR_SOURCE" --no-print-directory DEB_BUILD_DIR="$work/build2" deb > "$work/deb2.log" 2>&1 ||
    { tail -30 "$work/deb2.log"; fail "the second make deb failed"; }
deb2="$work/build2/$(basename "$deb")"
cmp -s "$deb" "$deb2" || fail "two builds differ: $(cd "$work" && diff <(dpkg-deb -c "$deb") <(dpkg-deb -c "$deb2"); \
    mkdir -p x1 x2; dpkg-deb -R "$deb" x1; dpkg-deb -R "$deb2" x2; diff -r x1 x2 | head -5)"
dpkg-deb -c "$deb" | awk '{ print $4, $5 }' | sort -u | grep -vx "$(date -u -d "@$(make -C "$ACDOOR_SOURCE" -s \
    --eval 'epoch: ; @echo $(SOURCE_DATE_EPOCH)' epoch)" '+%Y-%m-%d %H:%M')" &&
    fail "a file time in the package is not SOURCE_DATE_EPOCH"

if command -v lintian > /dev/null; then
    step=lintian
    lintian "$deb" > "$work/lintian.out" 2>&1
    grep -vE '^running with root privileges' "$work/lintian.out" > "$work/lintian.tags" || true
    [ ! -s "$work/lintian.tags" ] || fail "lintian: $(cat "$work/lintian.tags")"
fi
echo "ok: Debian package $version ($(field Depends))"
