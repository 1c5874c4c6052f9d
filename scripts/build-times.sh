#!/usr/bin/env bash
# scripts/build-times.sh [run|test|package]...: times each make command from a fresh clone of this
# checkout's HEAD, with the compiler cache off, and prints the wall time and the load average
# before and after (other work on the machine stretches the figures).
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
[ $# -gt 0 ] || set -- run test
for what in "$@"; do
  dir=$(mktemp -d /tmp/ac-build-times.XXXXXX)
  git clone -q "$src" "$dir/ac-client"
  echo "=== make $what in $dir/ac-client (load before: $(cut -d' ' -f1-3 /proc/loadavg))"
  start=$(date +%s)
  rc=0
  (cd "$dir/ac-client" && CCACHE_DISABLE=1 make "$what") >"$dir/make-$what.log" 2>&1 || rc=$?
  end=$(date +%s)
  echo "make $what: exit $rc, $(( (end - start) / 60 )) min $(( (end - start) % 60 )) s" \
    "(load after: $(cut -d' ' -f1-3 /proc/loadavg)); log: $dir/make-$what.log"
done
