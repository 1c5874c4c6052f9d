#!/usr/bin/env bash
# Figures, not a test (run it inside run-isolated.sh):
#   MINUTES=60 bash tests/e2e/run-isolated.sh tests/e2e/measure/memory_growth.sh \
#     build/ac-client build/central-sim
# The real client, registered with central-sim, while pushes flow (tests/e2e/lib/push_driver.py):
# RATE air-conditioner status pushes a second (default 10) and one light push a second. KIND picks
# what the status pushes change: "all" (default), "temp" or "same". Every SAMPLE seconds (default
# 60) one line: minutes, the PSS and anonymous memory of the whole process tree (kB), then
# pss/anon per process.
set -uo pipefail
here=$(dirname "$0")
source "$here/../lib/common.sh"
source "$here/../lib/memory.sh"
SIM=${2:?usage: memory_growth.sh <ac-client> <central-sim>}
MINUTES=${MINUTES:-10}
RATE=${RATE:-10}
KIND=${KIND:-all}
SAMPLE=${SAMPLE:-60}
scenarios=${SOURCE_DIR:-$here/../../..}/tools/central-sim/scenarios
trap 'kill ${driver:-} 2>/dev/null; kill ${CLIENT_PID:-} 2>/dev/null; stop_sim' EXIT

start_sim "$SIM" "$scenarios/ac-lights-freshair.json" /tmp/sim.log
dir=$(new_install "$CLIENT")
echo '{}' >"$dir/config.json"
"$dir/ac-client" >"$dir/client.log" 2>&1 &
CLIENT_PID=$!
wait_line /tmp/sim.log '"dir":"in".*CLIENT_REGISTER' 300 || { echo "client did not register"; exit 1; }
sleep 5  # start-up notices are over

python3 "$here/../lib/push_driver.py" /tmp/sim-commands "$RATE" "$KIND" "$((MINUTES * 60 + 30))" \
  >/dev/null 2>/tmp/driver.err &
driver=$!

echo "pushes: $RATE status/s ($KIND) + 1 light/s; load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "min tree_pss_kB tree_anon_kB per-process(pss/anon kB)"
echo "0 $(mem_row "$CLIENT_PID")"
for m in $(seq "$((MINUTES * 60 / SAMPLE))"); do
  sleep "$SAMPLE"
  kill -0 "$CLIENT_PID" 2>/dev/null || { echo "client ended"; break; }
  echo "$(awk -v s="$((m * SAMPLE))" 'BEGIN {printf "%g", s / 60}') $(mem_row "$CLIENT_PID")"
done
echo "load $(cut -d' ' -f1-3 /proc/loadavg); status pushes sent $(grep -c '"line":"push-status' /tmp/sim.log)"
# A web process ended at its memory limit is replaced and the page reloaded: the figures above
# would not show it, the client's log does.
echo "web process ends: $(grep -c '网页进程已结束' "$dir/client.log")"
grep '网页进程已结束' "$dir/client.log"
kill "$driver" 2>/dev/null
