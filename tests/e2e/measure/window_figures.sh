#!/usr/bin/env bash
# Figures, not a test (run it inside run-isolated.sh):
#   bash tests/e2e/run-isolated.sh tests/e2e/measure/window_figures.sh build/ac-client build/central-sim
# 1. time from exec to the window shown (visible on the X server), median of 10 starts;
# 2. memory after 60 s idle, registered with central-sim: the client's RSS, and PSS summed over the
#    client and every process under it (WebKit's web and network processes); for each process its
#    anonymous memory (which, unlike PSS, does not move with other programs mapping the same
#    libraries) and its threads.
set -uo pipefail
CLIENT=$1
SIM=${2:-}
RUNS=${RUNS:-10}
IDLE=${IDLE:-60}

times=()
for i in $(seq "$RUNS"); do
  dir=$(mktemp -d /tmp/client.XXXXXX)
  cp "$CLIENT" "$dir/ac-client" || exit 1
  t0=$(date +%s%N)
  "$dir/ac-client" >/dev/null 2>&1 &
  pid=$!
  shown=
  for _ in $(seq 1000); do
    if xdotool search --onlyvisible --name '^遥控器$' >/dev/null 2>&1; then shown=1; break; fi
    sleep 0.005
  done
  t1=$(date +%s%N)
  [ -n "$shown" ] && times+=($(((t1 - t0) / 1000000)))
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  rm -rf "$dir"
  sleep 0.3
done
sorted=$(printf '%s\n' "${times[@]}" | sort -n)
median=$(echo "$sorted" | awk '{a[NR]=$1} END {if (NR % 2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}')
echo "exec to window shown, ms: $(echo $sorted | tr '\n' ' ') -> median $median"

tree() { # pid and all its descendants
  echo "$1"
  for c in $(pgrep -P "$1"); do tree "$c"; done
}
kb() { awk -v k="$2" '$1 == k":" {print $2}' "/proc/$1/$3" 2>/dev/null; }

work=$(mktemp -d /tmp/idle.XXXXXX)
if [ -n "$SIM" ]; then
  "$SIM" --scenario "$SOURCE_DIR/tools/central-sim/scenarios/ac-lights-freshair.json" \
    </dev/null >"$work/sim.log" 2>&1 &
  sim_pid=$!
fi
mkdir -p "$work/client"
cp "$CLIENT" "$work/client/ac-client"
echo '{}' >"$work/client/config.json"
"$work/client/ac-client" >"$work/client.log" 2>&1 &
pid=$!
sleep "$IDLE"
if [ -n "$SIM" ] && grep -q '"dir":"in".*CLIENT_REGISTER' "$work/sim.log"; then
  echo "client registered with central-sim"
fi
rss=$(kb "$pid" VmRSS status)
pss=0
for p in $(tree "$pid"); do
  v=$(kb "$p" Pss smaps_rollup)
  echo "  pid $p $(tr '\0' ' ' </proc/$p/cmdline | cut -c1-60): PSS ${v:-?} kB, RSS $(kb "$p" VmRSS status) kB, anonymous $(kb "$p" Anonymous smaps_rollup) kB, $(kb "$p" Threads status) threads"
  pss=$((pss + ${v:-0}))
done
echo "after ${IDLE} s idle: client RSS ${rss} kB; PSS of the process tree ${pss} kB"
kill "$pid" ${sim_pid:-} 2>/dev/null
wait 2>/dev/null
