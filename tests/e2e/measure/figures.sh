#!/usr/bin/env bash
# Figures, not a test (run it inside run-isolated.sh; `make figures` does):
#   bash tests/e2e/run-isolated.sh tests/e2e/measure/figures.sh build/ac-client build/central-sim
# The client against the engine's floor (build/engine-floor: a bare GTK 3 + WebKitGTK window with a
# small static page), measured alternately in one run, ROUNDS times (default 5):
#   exec -> window visible, exec -> first paint with content (build/window-timer);
#   after IDLE s idle (default 60; the client registered with central-sim): PSS and anonymous
#   memory of the process tree, the main process's thread count;
#   then the tree's CPU time over CPU s (default 120), user + system, from /proc/PID/stat (which
#   also counts threads that ended meanwhile; clock ticks of 10 ms).
# Prints each round, then the medians side by side with their ratios and the targets.
set -uo pipefail
here=$(dirname "$0")
source "$here/../lib/common.sh"
source "$here/../lib/memory.sh"
SIM=${2:?usage: figures.sh <ac-client> <central-sim>}
bin=$(dirname "$CLIENT")
FLOOR=$bin/engine-floor
TIMER=$bin/window-timer
ROUNDS=${ROUNDS:-5}
IDLE=${IDLE:-60}
CPU=${CPU:-120}
scenarios=${SOURCE_DIR:-$here/../../..}/tools/central-sim/scenarios
out=${E2E_OUT:-/tmp}/figures.txt
trap 'kill ${pid:-} 2>/dev/null; stop_sim' EXIT

start_sim "$SIM" "$scenarios/ac-lights-freshair.json" /tmp/sim.log
dir=$(new_install "$CLIENT")
echo '{}' >"$dir/config.json"

cpu_ticks() { # user + system time of the whole tree, in clock ticks
  local p sum=0 v
  for p in $(tree_pids "$1"); do
    v=$(awk '{sub(/^.*\) /, ""); print $12 + $13}' "/proc/$p/stat" 2>/dev/null)
    sum=$((sum + ${v:-0}))
  done
  echo "$sum"
}

measure() { # side title program -> one line of figures
  local side=$1 title=$2 prog=$3 times row threads c0 c1
  times=$("$TIMER" "$title" "$prog")
  sleep 1
  "$prog" >/dev/null 2>&1 &
  pid=$!
  sleep "$IDLE"
  row=$(mem_row "$pid")
  threads=$(awk '$1 == "Threads:" {print $2}' "/proc/$pid/status")
  c0=$(cpu_ticks "$pid")
  sleep "$CPU"
  c1=$(cpu_ticks "$pid")
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  pid=
  sleep 2  # the web and network processes follow their parent out
  # side window_ms paint_ms pss_kB anon_kB cpu_% threads | per process
  set -- $row
  echo "$side $times $1 $2 $(awk -v a="$c0" -v b="$c1" -v s="$CPU" -v hz="$(getconf CLK_TCK)" 'BEGIN {printf "%.3f", (b - a) * 100 / hz / s}') $threads | ${*:3}"
}

echo "rounds $ROUNDS, idle ${IDLE} s, CPU over ${CPU} s; load $(cut -d' ' -f1-3 /proc/loadavg)" | tee "$out"
echo "side window_ms paint_ms pss_kB anon_kB cpu_% threads | per process pss/anon kB" | tee -a "$out"
for r in $(seq "$ROUNDS"); do
  # Alternate which side goes first, so a slow drift of the machine's load favours neither.
  if [ $((r % 2)) = 1 ]; then order="client floor"; else order="floor client"; fi
  for side in $order; do
    if [ "$side" = client ]; then
      measure client '遥控器' "$dir/ac-client"
    else
      measure floor floor "$FLOOR"
    fi | tee -a "$out"
  done
done
grep -q '"dir":"in".*CLIENT_REGISTER' /tmp/sim.log && echo "the client registered with central-sim"
echo "load $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$out" <<'PY'
import statistics, sys
rows = {'client': [], 'floor': []}
procs = {'client': {}, 'floor': {}}  # process -> [(pss, anon)] in kB
for line in open(sys.argv[1]):
    f = line.split()
    if f and f[0] in rows and f[1] != 'window_ms':
        rows[f[0]].append(f[1:7])
        for i, part in enumerate(line.split('|', 1)[1].split() if '|' in line else []):
            name, _, v = part.partition(':')
            pss, _, anon = v.partition('/')
            procs[f[0]].setdefault('main' if i == 0 else name, []).append((int(pss), int(anon)))
def med(side, i):
    v = [float(r[i]) for r in rows[side] if r[i] not in ('-', '')]
    return statistics.median(v) if v else float('nan')
# what, column, divisor, target text, met(floor, client)
names = [('exec -> window visible, ms', 0, 1, 'ratio <= 1.0', lambda f, c: c <= f),
         ('exec -> first paint, ms', 1, 1, '', None),
         ('tree PSS after idle, MB', 2, 1024, 'ratio <= 1.08', lambda f, c: c <= 1.08 * f),
         ('tree anonymous memory, MB', 3, 1024, 'client <= floor + 5', lambda f, c: c <= f + 5),
         ('idle CPU, % of one core', 4, 1, 'ratio <= 1.1', lambda f, c: c <= 1.1 * f),
         ('threads of the main process', 5, 1, '', None)]
print('\nmedians of %d rounds' % min(len(rows['client']), len(rows['floor'])))
print('| what | floor | client | client / floor | target | met |')
print('|---|---|---|---|---|---|')
missed = []
for name, i, div, target, ok in names:
    f, c = med('floor', i) / div, med('client', i) / div
    ratio = c / f if f else float('nan')
    extra = ' (+%.1f)' % (c - f) if div == 1024 else ''
    fmt = '%.3f' if i == 4 else ('%.1f' if div == 1024 else '%.0f')
    met = '' if ok is None else ('yes' if ok(f, c) else 'no')
    if met == 'no':
        missed.append(name)
    print('| %s | %s | %s | %.2f%s | %s | %s |' % (name, fmt % f, fmt % c, ratio, extra, target, met))
# Where a memory difference lives: each process's median, side by side.
print('\nper process, medians (PSS / anonymous MB): floor -> client (difference)')
for name in ('main', 'web', 'network'):
    side = {}
    for s in ('floor', 'client'):
        v = procs[s].get(name, [])
        side[s] = (statistics.median(p for p, _ in v) / 1024, statistics.median(a for _, a in v) / 1024) if v else (float('nan'),) * 2
    (fp, fa), (cp, ca) = side['floor'], side['client']
    print('  %-8s %5.1f / %5.1f -> %5.1f / %5.1f  (%+.1f / %+.1f)' % (name, fp, fa, cp, ca, cp - fp, ca - fa))
if missed:
    print('\ntargets not met: %s' % '; '.join(missed))
    print('why, and what was tried: README.md, "Against the engine\'s floor"')
PY
