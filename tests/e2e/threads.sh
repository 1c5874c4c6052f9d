#!/usr/bin/env bash
# The client's threads once it has settled, registered with central-sim. Each thread the client
# starts names itself (platform/thread_name.h), so its threads are counted by name, each name
# against its own bound; the engine's are counted apart, against a bound that does not grow with
# the machine. Counts, not timings: one more thread started for good fails it.
set -uo pipefail
source "$(dirname "$0")/lib/common.sh"
SIM=${2:?usage: threads.sh <ac-client> <central-sim>}
scenarios=${SOURCE_DIR:-$(dirname "$0")/../..}/tools/central-sim/scenarios
trap 'kill ${pid:-} 2>/dev/null; stop_sim' EXIT

# The client's own threads once settled, by name (docs/development.md lists them). The call
# threads and the start-up task have ended by then; no log file on Linux, no address opened.
declare -A OWN_MAX=([ac-net]=1 [ac-discovery]=1 [ac-pipe]=1 [ac-tray]=1 [ac-call]=0
  [ac-startup]=0 [ac-log]=0 [ac-url-wait]=0)
CALL_MAX=4  # the shell's call pool starts no more
# Threads that carry the process's name besides the main one: JavaScriptCore leaves one unnamed
# here. Any other is a thread of ours that did not name itself (started from the main thread; one
# started from a named thread carries that thread's name, and counts against its bound).
UNNAMED_MAX=1
# The engine's and GLib's named threads: the web view's queues and monitors, GLib's main context
# and D-Bus workers, and room for GTask pool threads that come and go.
ENGINE_MAX=12
# Mesa's software rasterizer starts threads per core in any process that makes a GL context. The
# client makes none (the shell turns the engine's GPU path off), which the llvmpipe check below
# holds; the pin keeps the engine's bound fixed on a machine of any size should one appear.
export LP_NUM_THREADS=2

names() { cat /proc/"$pid"/task/*/comm 2>/dev/null; }

start_sim "$SIM" "$scenarios/ac-lights-freshair.json" /tmp/sim.log
dir=$(new_install "$CLIENT")
echo '{}' >"$dir/config.json"
"$dir/ac-client" >"$dir/out" 2>&1 &
pid=$!

# The page's start-up calls run on call threads, which end 10 s after their last call. Watched
# from the start (a loaded machine may register only after they have gone), until the client has
# registered and its call threads have ended; bounded at 3 minutes.
busy=0
registered=
ended=
t0=$(date +%s)
for _ in $(seq 900); do
  calls=$(names | grep -cx ac-call)
  [ "$calls" -gt "$busy" ] && busy=$calls
  [ -z "$registered" ] && grep -q '"dir":"in".*CLIENT_REGISTER' /tmp/sim.log && registered=1
  if [ -n "$registered" ] && [ "$busy" -gt 0 ] && [ "$calls" -eq 0 ]; then ended=1; break; fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.2
done
echo "call threads: at most $busy at once; $([ -n "$ended" ] && echo "all ended" || echo "not ended") $(($(date +%s) - t0)) s after the start"
check "client registered with central-sim" [ -n "$registered" ]
check "the page's start-up calls ran on call threads" [ "$busy" -gt 0 ]
check "at most $CALL_MAX call threads at once" [ "$busy" -le "$CALL_MAX" ]
check "call threads end when there are no calls" [ -n "$ended" ]

# One listing for every check below, so the verdicts and the figures agree.
settled=$(names)
count() { grep -cx -- "$1" <<<"$settled"; }
echo "threads once settled: $(wc -l <<<"$settled") ($(sort <<<"$settled" | uniq -c | tr -s ' \n' ' '))"
for name in "${!OWN_MAX[@]}"; do
  n=$(count "$name")
  check "at most ${OWN_MAX[$name]} thread(s) named $name (got $n)" [ "$n" -le "${OWN_MAX[$name]}" ]
done
# A name of ours that the table above does not know is a thread added without a bound. (Mesa
# names its queues after the process: "ac-clie:disk$0" is the engine's.)
unknown=$(grep -E '^ac-[a-z-]+$' <<<"$settled" | grep -vx ac-client | while read -r n; do
  [ -n "${OWN_MAX[$n]+set}" ] || echo "$n"; done | sort -u | tr '\n' ' ')
check "no thread of ours without a bound here (got: ${unknown:-none})" [ -z "$unknown" ]
unnamed=$(($(count ac-client) - 1))
check "at most $UNNAMED_MAX unnamed thread(s) besides the main one (got $unnamed)" \
  [ "$unnamed" -le "$UNNAMED_MAX" ]
rasterizer=$(grep -c '^llvmpipe-' <<<"$settled")
check "no software rasterizer threads in the window's process (got $rasterizer)" [ "$rasterizer" -eq 0 ]
engine=$(grep -cvE '^ac-[a-z-]+$' <<<"$settled")
check "at most $ENGINE_MAX of the engine's threads (got $engine)" [ "$engine" -le "$ENGINE_MAX" ]
kill "$pid"
wait "$pid" 2>/dev/null
finish
