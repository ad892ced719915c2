#!/usr/bin/env bash
# Installs, from Debian's packages, what the test suite needs and this machine lacks.
# Says what it installs; does nothing when everything is there.
set -euo pipefail

need=()
have_cmd() { command -v "$1" >/dev/null 2>&1; }
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

have_cmd cmake   || need+=(cmake)
have_cmd g++     || need+=(g++)
have_cmd make    || need+=(make)
have_pkg libgtest-dev || need+=(libgtest-dev)
have_cmd tmux    || need+=(tmux)
have_cmd telnet  || need+=(telnet)
have_cmd socat   || need+=(socat)
have_cmd picocom || need+=(picocom)
have_cmd strace  || need+=(strace)
have_cmd ss      || need+=(iproute2)
have_cmd pgrep   || need+=(procps)
have_cmd python3 || need+=(python3)
# pyte is Debian's: the screen checks run it with Debian's own python3
[ -x /usr/bin/python3 ] && /usr/bin/python3 -c 'import pyte' 2>/dev/null || need+=(python3-pyte)
[ -x /usr/bin/time ] || need+=(time)
# The packaging tests: make deb (dpkg-shlibdeps, dpkg-buildflags), the man pages' lint, lintian.
have_cmd dpkg-shlibdeps || need+=(dpkg-dev)
have_cmd groff   || need+=(groff-base)
have_cmd man     || need+=(man-db)
have_cmd mandoc  || need+=(mandoc)
have_cmd lintian || need+=(lintian)
# The door service's tests: the units' verify and security rating, a call under socket activation
# (no systemd is started); setpriv, flock, runuser and unshare are util-linux's.
have_cmd systemd-socket-activate && have_cmd systemd-analyze || need+=(systemd)
# The door server behind a load balancer.
have_cmd haproxy || [ -x /usr/sbin/haproxy ] || need+=(haproxy)
have_cmd setpriv && have_cmd flock && have_cmd runuser && have_cmd unshare || need+=(util-linux)

if [ ${#need[@]} -eq 0 ]; then
    exit 0
fi
echo "Installing test tools from Debian's packages: ${need[*]}"
if [ "$(id -u)" -ne 0 ]; then
    SUDO=sudo
else
    SUDO=
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq "${need[@]}"
