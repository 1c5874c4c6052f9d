#!/usr/bin/env bash
# scripts/build-times.sh [run|test|package]...: times each make command from a fresh clone of this
# checkout's HEAD, with the compiler cache off. Prints the wall time, the CPU time of everything it
# ran (user + system: on a busy machine the wall time stretches, the CPU time hardly) and the load
# average before and after.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
[ $# -gt 0 ] || set -- run test
for what in "$@"; do
  dir=$(mktemp -d /tmp/ac-build-times.XXXXXX)
  git clone -q "$src" "$dir/ac-client"
  echo "=== make $what in $dir/ac-client (load before: $(cut -d' ' -f1-3 /proc/loadavg))"
  rc=0
  (cd "$dir/ac-client" && CCACHE_DISABLE=1 /usr/bin/time -o "$dir/time" \
    -f '%e s wall, %U s user + %S s system CPU' make "$what") >"$dir/make-$what.log" 2>&1 || rc=$?
  echo "make $what: exit $rc, $(tail -1 "$dir/time")" \
    "(load after: $(cut -d' ' -f1-3 /proc/loadavg)); log: $dir/make-$what.log"
done
