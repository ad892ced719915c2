#!/usr/bin/env bash
# A process waiting 10 s in the kit's delay: CPU time over wall time (goal: at most 0.5% of one
# core) and wake-ups a second, counted as the process's context switches (goal: at most 20).
set -euo pipefail
build=${ACDOOR_BUILD:?}
program=$build/bench/idle_wait
[ -x "$program" ] || { echo "idle: $program not built (configure with -DBENCH=ON)"; exit 1; }
ms=${IDLE_MS:-10000}

# GNU time: wall seconds, user and system CPU seconds, voluntary and involuntary switches.
read -r wall user sys voluntary involuntary < <(
    MOS_CONSOLE=none /usr/bin/time -f "%e %U %S %w %c" "$program" "$ms" 2>&1 >/dev/null </dev/null | tail -n 1)

awk -v wall="$wall" -v user="$user" -v sys="$sys" -v vol="$voluntary" -v invol="$involuntary" '
BEGIN {
    cpu = (user + sys) / wall * 100
    wakeups = (vol + invol) / wall
    printf "idle: %.2f s in delay_ms, CPU %.3f%% of one core (limit 0.5%%), %.1f wake-ups/s (limit 20)\n",
        wall, cpu, wakeups
    exit (cpu <= 0.5 && wakeups <= 20) ? 0 : 1
}'
