#!/usr/bin/env bash
# Runs the micro-benchmarks (loopback only, inside a private network namespace) and prints figures.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -x build/benchmarks ]; then
  unshare -n bash -c 'ip link set lo up && exec build/benchmarks --benchmark_min_time=1s "$@"' _ "$@"
else
  echo "no benchmarks built"
fi
