#!/usr/bin/env bash
# make deb from a release build of its own: the package carries the version of CMakeLists.txt,
# a Depends field that dpkg-shlibdeps computed, the copyright file with the MIT licence, and
# only files under /usr. Unpacked into a scratch root (dpkg-deb -x), its acindex indexes its
# sample and its acdoor answers --version. Where lintian is installed, it reports nothing
# beyond the package's own overrides.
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

if command -v lintian > /dev/null; then
    step=lintian
    lintian "$deb" > "$work/lintian.out" 2>&1
    grep -vE '^running with root privileges' "$work/lintian.out" > "$work/lintian.tags" || true
    [ ! -s "$work/lintian.tags" ] || fail "lintian: $(cat "$work/lintian.tags")"
fi
echo "ok: Debian package $version ($(field Depends))"
