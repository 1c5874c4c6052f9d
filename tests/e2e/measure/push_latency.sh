#!/usr/bin/env bash
# Figures, not a test (run it inside run-isolated.sh):
#   bash tests/e2e/run-isolated.sh tests/e2e/measure/push_latency.sh build/ac-client build/central-sim
# Time from an air-conditioner status push leaving central-sim to the real window's DOM showing it:
# N pushes (default 200), each with its own set point, paced 40-60 ms apart. The start of each is
# the wall-clock moment the driver writes "push-status" to central-sim's control input; the end is
# the moment a MutationObserver in the probe's page script sees the set point's new text (wall
# clock, performance.timeOrigin + performance.now()). Both clocks are the system's real-time clock.
# The start thus includes central-sim's own handling of the command; its log bounds that share.
set -uo pipefail
source "$(dirname "$0")/../lib/common.sh"
SIM=${2:?usage: push_latency.sh <ac-client> <central-sim>}
N=${N:-200}
scenarios=${SOURCE_DIR:-$(dirname "$0")/../../..}/tools/central-sim/scenarios
trap 'stop_probe; stop_sim' EXIT

dir=$(new_install "$PROBE_BIN")
echo '{}' >"$dir/config.json"
start_sim "$SIM" "$scenarios/ac-only.json" /tmp/sim.log --ws-port 0
start_probe "$dir"
wait_line /tmp/sim.log '"dir":"in".*CLIENT_REGISTER' 200 || { echo "client did not register"; exit 1; }
sel='.temp-display-main .val'
for _ in $(seq 50); do
  probe "{\"method\":\"probe.query\",\"args\":[\"$sel\"]}" | grep -q '"text":"26"' && break
  sleep 0.2
done
sleep 1  # the page's start-up notices and resizing are over
probe "{\"method\":\"probe.watch\",\"args\":[\"$sel\"]}" >/dev/null

python3 - "$N" >/tmp/sent.txt <<'EOF'
import os, random, sys, time
n = int(sys.argv[1])
fd = os.open('/tmp/sim-commands', os.O_WRONLY)
for i in range(n):
    line = 'push-status {"setTemp":%d}\n' % (1000 + i)
    t = time.time_ns() / 1e6
    os.write(fd, line.encode())
    print(1000 + i, '%.3f' % t)
    time.sleep(random.uniform(0.040, 0.060))
os.close(fd)
EOF
sleep 0.5
probe '{"method":"probe.watched","args":[]}' >/tmp/seen.json

python3 - /tmp/sent.txt /tmp/seen.json /tmp/sim.log "$N" <<'EOF'
import json, statistics, sys
sent = dict(line.split() for line in open(sys.argv[1]))
seen = json.loads(open(sys.argv[2]).read())['result']
n = int(sys.argv[4])
lat, skew = [], []
for s in seen:
    if s['text'] in sent:
        lat.append(s['t'] - float(sent.pop(s['text'])))
        skew.append(abs(s['t'] - s['now']))
# central-sim's share: it logs the push it wrote, then the control line that caused it (with the
# reply), both in its own whole milliseconds; the gap bounds its time from command to socket.
share, out = [], None
for line in open(sys.argv[3]):
    m = json.loads(line)
    if m.get('dir') == 'out' and 'AC_STATUS_PUSH' in m.get('text', ''):
        out = m['t']
    elif m.get('event') == 'control' and m['line'].startswith('push-status') and out is not None:
        share.append(m['t'] - out)
        out = None
def pct(v, p):
    v = sorted(v)
    return v[min(len(v) - 1, int(round(p / 100 * (len(v) - 1))))]
print(f'pushes sent {n}, seen in the DOM {len(lat)}, missed {len(sent)}')
if lat:
    print(f'push -> DOM, ms: median {statistics.median(lat):.2f}, p95 {pct(lat, 95):.2f}, '
          f'min {min(lat):.2f}, max {max(lat):.2f} (n={len(lat)})')
    print(f'page clock check: |timeOrigin+now - Date.now()| max {max(skew):.2f} ms')
if share:
    print(f'central-sim push logged -> its control line logged, whole ms: median {statistics.median(share)}, '
          f'max {max(share)} (n={len(share)})')
EOF
