#!/usr/bin/env bash
# What a node's console socket costs an idle door, against the same door with no socket in the same
# run, and how far an attached sysop's screen lags behind the caller's (bench/attach_bench.py says
# how each is measured). ATTACH_SECONDS sets the idle window (default 20).
set -euo pipefail
: "${ACDOOR_SOURCE:?}" "${ACDOOR_BUILD:?}"
python3 "$ACDOOR_SOURCE/bench/attach_bench.py" "${ATTACH_SECONDS:-20}" 20
