#!/usr/bin/env bash
# The client's threads once it has settled, registered with central-sim: the threads that serve
# the page's calls end after a while without calls, and the process as a whole stays within a
# fixed number of threads (a count, not a timing: one more thread started for good fails it).
# The engine's and GLib's threads carry names of their own; the client's own ones keep its name.
set -uo pipefail
source "$(dirname "$0")/lib/common.sh"
SIM=${2:?usage: threads.sh <ac-client> <central-sim>}
# Bounds with room for the engine's and GLib's short-lived helpers (a GTask pool thread comes and
# goes), but not for a thread of ours that stays.
MAX_OWN=${MAX_OWN:-10}
MAX_THREADS=${MAX_THREADS:-24}
scenarios=${SOURCE_DIR:-$(dirname "$0")/../..}/tools/central-sim/scenarios
trap 'kill ${pid:-} 2>/dev/null; stop_sim' EXIT

threads() { awk '$1 == "Threads:" {print $2}' "/proc/$1/status"; }
own_threads() { cat /proc/"$1"/task/*/comm 2>/dev/null | grep -cx ac-client; }

start_sim "$SIM" "$scenarios/ac-lights-freshair.json" /tmp/sim.log
dir=$(new_install "$CLIENT")
echo '{}' >"$dir/config.json"
"$dir/ac-client" >"$dir/out" 2>&1 &
pid=$!
wait_line /tmp/sim.log '"dir":"in".*CLIENT_REGISTER' 300 || fail "client registered with central-sim"
sleep 1
busy=$(own_threads "$pid")
# The page's start-up calls are over; their threads end after 10 s without work.
settled=
for _ in $(seq 30); do
  sleep 1
  settled=$(own_threads "$pid")
  [ "$settled" -lt "$busy" ] && break
done
echo "the client's own threads: $busy after start-up, $settled once settled"
check "call threads end when there are no calls ($busy -> $settled)" [ "$settled" -lt "$busy" ]
sleep 2
own=$(own_threads "$pid")
check "at most $MAX_OWN of the client's own threads once settled (got $own)" [ "$own" -le "$MAX_OWN" ]
settled=$(threads "$pid")
echo "threads in all: $settled ($(cat /proc/"$pid"/task/*/comm | sort | uniq -c | tr -s ' \n' ' '))"
check "at most $MAX_THREADS threads once settled (got $settled)" [ "$settled" -le "$MAX_THREADS" ]
kill "$pid"
wait "$pid" 2>/dev/null
finish
