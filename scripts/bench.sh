#!/usr/bin/env bash
# Runs the micro-benchmarks (loopback only, inside a private network namespace) and prints figures.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -x build/benchmarks ]; then
  unshare -n bash -c 'ip link set lo up && exec build/benchmarks --benchmark_min_time=1s "$@"' _ "$@"
else
  echo "no benchmarks built"
fi
# End to end: a status push to the real window's DOM (Xvfb, private network namespace).
if [ -x build/ac-client-probe ] && [ -x build/central-sim ]; then
  SOURCE_DIR=$PWD bash tests/e2e/run-isolated.sh tests/e2e/measure/push_latency.sh \
    build/ac-client build/central-sim
fi
