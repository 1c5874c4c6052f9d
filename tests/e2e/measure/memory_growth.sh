#!/usr/bin/env bash
# Figures, not a test (run it inside run-isolated.sh):
#   MINUTES=60 bash tests/e2e/run-isolated.sh tests/e2e/measure/memory_growth.sh \
#     build/ac-client build/central-sim
# The real client, registered with central-sim, while pushes flow: RATE air-conditioner status
# pushes a second (default 10) and one light push a second. KIND picks what the status pushes
# change: "all" (default: mode, fan, power, set point, the swing block on and off), "temp" (only
# the set point), "same" (identical pushes). Every SAMPLE seconds (default 60) one line: minutes,
# the PSS and anonymous memory of the whole process tree (kB), then pss/anon per process.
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

python3 - "$RATE" "$KIND" "$((MINUTES * 60 + 30))" >/dev/null 2>/tmp/driver.err <<'PY' &
import json, os, sys, time
rate, kind, seconds = float(sys.argv[1]), sys.argv[2], float(sys.argv[3])
fd = os.open('/tmp/sim-commands', os.O_WRONLY)
modes = ['cool', 'heat', 'dry', 'fan_only', 'auto']
fans = ['low', 'medium', 'high', 'auto']
swings = ['off', 'vertical', 'horizontal', 'both']
start, i = time.monotonic(), 0
while time.monotonic() - start < seconds:
    if kind == 'all':
        s = {'setTemp': 16 + i % 15, 'currentTemp': 20 + (i % 50) / 10,
             'mode': modes[i % 5], 'fanSpeed': fans[(i // 2) % 4],
             'power': 'off' if i % 7 == 6 else 'on', 'swingMode': swings[i % 4],
             'swingModes': swings if (i // 3) % 2 else []}
    elif kind == 'temp':
        s = {'setTemp': 16 + i % 15}
    else:
        s = {'setTemp': 24}
    lines = 'push-status %s\n' % json.dumps(s)
    if i % max(1, int(rate)) == 0:
        lines += 'light light.b12_main %s\n' % ('on' if (i // int(max(1, rate))) % 2 else 'off')
    os.write(fd, lines.encode())
    i += 1
    time.sleep(max(0.0, start + i / rate - time.monotonic()))
PY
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
kill "$driver" 2>/dev/null
