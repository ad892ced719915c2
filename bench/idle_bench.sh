#!/usr/bin/env bash
# A process waiting 10 s in the kit's delay: CPU time over wall time (goal: at most 0.5% of one
# core) and wake-ups a second, counted as the process's context switches (goal: at most 20).
set -euo pipefail
build=${ACDOOR_BUILD:?}
program=$build/bench/idle_wait
[ -x "$program" ] || { echo "idle: $program not built (configure with -DBENCH=ON)"; exit 1; }
ms=${IDLE_MS:-10000}

# The child's resource usage to the microsecond, as wait4() hands it back.
MOS_CONSOLE=none python3 - "$program" "$ms" <<'PY'
import os, resource, subprocess, sys, time
program, ms = sys.argv[1], sys.argv[2]
start = time.monotonic()
child = subprocess.Popen([program, ms], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
_, status, usage = os.wait4(child.pid, 0)
wall = time.monotonic() - start
if status != 0:
    print(f"idle: {program} ended with status {status}")
    sys.exit(1)
cpu = (usage.ru_utime + usage.ru_stime) / wall * 100
wakeups = (usage.ru_nvcsw + usage.ru_nivcsw) / wall
print(f"idle: {wall:.2f} s in delay_ms, CPU {cpu:.3f}% of one core (limit 0.5%), "
      f"{wakeups:.1f} wake-ups/s (limit 20; {usage.ru_nvcsw} voluntary, {usage.ru_nivcsw} involuntary switches)")
sys.exit(0 if cpu <= 0.5 and wakeups <= 20 else 1)
PY
