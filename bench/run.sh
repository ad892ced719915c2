#!/usr/bin/env bash
# Runs every benchmark script bench/*_bench.sh against the release build in build/.
# Each prints its figures as ratios against a reference measured in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
export ACDOOR_SOURCE=$PWD ACDOOR_BUILD=$PWD/build
status=0
for script in bench/*_bench.sh; do
    [ -e "$script" ] || continue
    echo "== $script"
    bash "$script" || status=1
done
exit $status
