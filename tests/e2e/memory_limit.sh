#!/usr/bin/env bash
# The web process's memory is bounded by the engine's own limit, which the shell sets: a setting
# that silently turns that limit off (as WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR=1 does) lets the
# page grow without end while pushes flow, and no short run can see the growth itself: for its
# first minutes it looks the same with the limit as without. So the probe client runs with a
# limit below what the page needs while pushes flow, even set from outside, and the engine must
# end the web process at one of its first polls (every 30 s in the product, every 2 s here through
# the engine's own setting, so the test does not wait out half a minute). The client logs that end with its reason and
# brings the same room back. The limit the real client ships with is read first, as it hands it
# to the engine.
set -uo pipefail
here=$(dirname "$0")
source "$here/lib/common.sh"

SIM=${2:?usage: memory_limit.sh <ac-client> <central-sim>}
scenarios=${SOURCE_DIR:-$here/../..}/tools/central-sim/scenarios
LIMIT_MB=20  # the page at rest holds some 25-40 MB of its own
trap 'kill ${driver:-} 2>/dev/null; stop_probe; stop_sim' EXIT

start_sim "$SIM" "$scenarios/ac-lights-freshair.json" "$E2E_OUT/sim-memory-limit.log"
dir=$(new_install "$PROBE_BIN")
echo '{}' >"$dir/config.json"
# Waits until a file holds a line matching an extended regex, for at most <seconds> of wall time
# (a count of short sleeps stretches on a busy machine).
wait_line_for() { # file regex seconds
  local end=$(($(date +%s) + $3))
  while [ "$(date +%s)" -lt "$end" ]; do
    grep -qE "$2" "$1" 2>/dev/null && return 0
    sleep 0.5
  done
  return 1
}
web_pid() { pgrep -P "$CLIENT_PID" -f WebKitWebProcess | head -1; }
# Waits (bounded, 20 s) until a web process other than <old> serves the view.
replaced() { # old-pid
  local p
  for _ in $(seq 200); do
    p=$(web_pid)
    [ -n "$p" ] && [ "$p" != "$1" ] && return 0
    sleep 0.1
  done
  return 1
}
room_shown() {
  for _ in $(seq 25); do
    probe '{"method":"probe.query","args":[".room-name"]}' | grep -qF 'B区-12号包间' && return 0
    sleep 0.2
  done
  return 1
}

# The limit itself, as the real client (not the probe, whose limit is replaced below) hands it to
# the engine: the one that docs/behaviour.md gives.
real=$(new_install "$CLIENT")
echo '{}' >"$real/config.json"
LD_PRELOAD=$(dirname "$CLIENT")/memory-limit-spy.so "$real/ac-client" >"$real/out" 2>"$real/err" &
real_pid=$!
check "the client hands the engine a memory limit for its web process" \
  wait_line "$real/err" '^web process memory limit: ' 150
check "and it is 80 MB ($(grep -h 'memory limit' "$real/err"))" \
  grep -qx 'web process memory limit: 80 MB' "$real/err"
kill -TERM "$real_pid"
wait_exit "$real_pid" 50

# The engine's switch that would turn the limit off is set too: the client must not let it.
export AC_PROBE_WEB_MEMORY_LIMIT_MB=$LIMIT_MB AC_PROBE_WEB_MEMORY_POLL_S=2
export WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR=1
start_probe "$dir"
unset AC_PROBE_WEB_MEMORY_LIMIT_MB AC_PROBE_WEB_MEMORY_POLL_S WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR
check "registered with central-sim" wait_line "$SIM_LOG" '"dir":"in".*CLIENT_REGISTER' 300
check "the room is shown" room_shown
web=$(web_pid)
python3 "$here/lib/push_driver.py" /tmp/sim-commands 10 all 120 >/dev/null 2>&1 &
driver=$!

# 90 s leave room for a busy machine; the time it took is printed apart from the verdict.
t0=$(date +%s)
check "the engine ends the web process at its ${LIMIT_MB} MB limit, and the client logs why" \
  wait_line_for "$dir/out" 'level=warning msg=.*网页进程已结束（超出内存上限），重新载入页面' 90
echo "  the web process was ended $(($(date +%s) - t0)) s after pushes began"
check "a new web process serves the page" replaced "$web"
sleep 1  # the page that ended may have taken a probe command with it: send none before it is gone
check "the room is back" room_shown
finish
