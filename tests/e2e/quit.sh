#!/usr/bin/env bash
# Quitting is immediate in every state of the link: a click on the close button, SIGTERM or SIGINT
# end the process within LIMIT_MS with code 0, nothing is logged after the close and config.json is
# not written again. A SIGTERM while the client is still starting ends it the same way.
set -uo pipefail
source "$(dirname "$0")/lib/common.sh"
SIM=${2:-}
[ -n "$SIM" ] || { echo "usage: quit.sh <ac-client> <central-sim>"; exit 2; }
scenarios=${SOURCE_DIR:-$(dirname "$0")/../..}/tools/central-sim/scenarios
peer="$(dirname "$0")/lib/silent_peer.py"
# Measured once per row, from the moment the click or the signal is sent, and printed. A quit took
# 70-290 ms at a load of 15 on two cores. The bound is only what tells a quit that waits out what
# the link was waiting for: the close lands 0.2 s into each state, and the shortest wait left then
# is the search's (3 s for replies, so 2.8 s); the opening has 4.8 s of its 5 s left, and a
# registered or connected link waits 30 s for its next ping.
LIMIT_MS=${E2E_QUIT_LIMIT_MS:-2000}

# The row's controller: none, a silent TCP listener, a WebSocket that never answers, central-sim.
# Sets PORT to the port it listens on (empty for none). Not in a command substitution: the
# processes it starts must stay this shell's children.
start_controller() { # kind
  PORT=
  case $1 in
    tcp | ws)
      rm -f /tmp/peer.log
      python3 "$peer" "$1" 47123 >/tmp/peer.log 2>&1 &
      PEER_PID=$!
      wait_line /tmp/peer.log listening 50 && PORT=47123
      ;;
    sim)
      start_sim "$SIM" "$scenarios/ac-only.json" "$E2E_OUT/sim-quit.log" --ws-port 0
      wait_line "$SIM_LOG" '"event":"listening"' 50
      PORT=$(jq -r 'select(.event == "listening") | .wsPort' "$SIM_LOG")
      ;;
  esac
}

# One try of a row: state, controller kind, how to close, the client's log line that shows the state
# was reached, whether the state comes round again (then a fresh round is waited for just before
# the close, so the close falls well inside it). Sets REACHED, RC, MS (close to exit), AFTER
# (lines logged after the close) and SAME (config.json untouched).
try_row() {
  local state=$1 kind=$2 how=$3 reached=$4 repeats=$5 dir lines sum t0 n
  REACHED=no RC=running MS=0 AFTER= SAME=no
  dir=$(new_install "$PROBE_BIN")
  PEER_PID=
  start_controller "$kind"
  if [ "$kind" = sim ]; then
    echo '{}' >"$dir/config.json"  # found by discovery
  elif [ -n "$PORT" ]; then
    printf '{\n  "serverIP": "127.0.0.1",\n  "serverPort": %s\n}' "$PORT" >"$dir/config.json"
  else
    echo '{}' >"$dir/config.json"
  fi
  start_probe "$dir"
  if [ -n "$(wait_window)" ] && wait_line "$dir/out" "$reached" 150; then
    REACHED=yes
    # The close button's middle on the screen; then the probe stops asking for commands, so no
    # call of its own is in flight when the client quits.
    local id wx wy bx by
    id=$(wait_window)
    read -r wx wy _ _ _ <<<"$(geometry "$id")"
    read -r bx by <<<"$(probe '{"method":"probe.query","args":[".close-btn"]}' |
      jq -r '.result[0] | "\(.x + .w / 2 | floor) \(.y + .h / 2 | floor)"')"
    probe '{"method":"probe.stop","args":[]}' >/dev/null
    [ "$how" = close ] && xdotool mousemove --sync $((wx + bx)) $((wy + by))
    if [ "$repeats" = yes ]; then  # a fresh round, so the close falls well inside it
      # A round is at most the opening's 5 s time-out and the 1 s pause: wait up to 10 s.
      n=$(grep -c "$reached" "$dir/out")
      for _ in $(seq 200); do [ "$(grep -c "$reached" "$dir/out")" -gt "$n" ] && break; sleep 0.05; done
    fi
    sleep 0.2  # inside the state, away from its first line
    lines=$(grep -c 'level=' "$dir/out")
    sum=$(md5sum <"$dir/config.json")
    case $how in
      close)
        # xdotool returns once the click has gone to the X server: the clock starts there, not
        # with the tool's own start.
        xdotool click 1
        t0=$(date +%s%N)
        ;;
      *)
        t0=$(date +%s%N)
        kill "-$how" "$CLIENT_PID"
        ;;
    esac
    for _ in $(seq 500); do  # 5 s at most, in 10 ms steps so the figure is close to the truth
      kill -0 "$CLIENT_PID" 2>/dev/null || break
      sleep 0.01
    done
    MS=$((($(date +%s%N) - t0) / 1000000))
    wait_exit "$CLIENT_PID" 1
    AFTER=$(grep 'level=' "$dir/out" | tail -n +$((lines + 1)) | head -2)
    [ "$(md5sum <"$dir/config.json")" = "$sum" ] && SAME=yes
  else
    tail -5 "$dir/out"
  fi
  if [ "$RC" = running ]; then kill -9 "$CLIENT_PID" 2>/dev/null; wait "$CLIENT_PID" 2>/dev/null; fi
  exec 3>&- 2>/dev/null || true
  CLIENT_PID=
  [ -n "$PEER_PID" ] && kill "$PEER_PID" 2>/dev/null
  stop_sim
  rm -rf "$dir"
}

# A row, tried once: a slow quit is a fault to see, not to retry away.
run_row() {
  local state=$1 how=$3
  echo "--- $state, closed by $how"
  try_row "$@"
  echo "quit took $MS ms"
  check "$state/$how: state reached" [ "$REACHED" = yes ]
  check "$state/$how: exit code 0 (got $RC)" [ "$RC" = 0 ]
  check "$state/$how: gone within $LIMIT_MS ms (took $MS ms)" [ "$MS" -lt "$LIMIT_MS" ]
  check "$state/$how: no line after the close ($AFTER)" [ -z "$AFTER" ]
  check "$state/$how: config.json untouched" [ "$SAME" = yes ]
}

#       state        controller how    the line that shows the client is in that state  repeats
run_row searching    none       close  '尝试UDP发现'                          yes
run_row opening      tcp        close  '连接中控端: ws://127.0.0.1:47123/ws'  yes
run_row registering  ws         close  '注册请求已发送'                       no
run_row connected    sim        close  '注册请求已发送'                       no
run_row searching    none       TERM   '尝试UDP发现'                          yes
run_row connected    sim        INT    '注册请求已发送'                       no

# SIGTERM while starting: as soon as the client catches the signal (its handler is the first thing
# it sets up), before its window exists. It ends with code 0, shows no window, logs no error, and
# leaves the lock free (the start below).
echo "--- starting, SIGTERM"
check "starting: the display's map events are watched" watch_maps
dir=$(new_install "$CLIENT")
echo '{}' >"$dir/config.json"
"$dir/ac-client" >"$dir/out" 2>&1 &
pid=$!
caught=no
for _ in $(seq 400); do  # 2 s at most
  # SigCgt is a hexadecimal mask; SIGTERM is bit 15, counted from 1.
  mask=$(awk '/^SigCgt:/ {print $2}' "/proc/$pid/status" 2>/dev/null)
  if [ -n "$mask" ] && (((0x$mask >> 14) & 1)); then caught=yes; break; fi
  sleep 0.005
done
kill -TERM "$pid"
wait_exit "$pid" 100
check "starting: SIGTERM is caught before the window is built" [ "$caught" = yes ]
check "starting: SIGTERM ends it with code 0 (got $RC, 143 is death by the signal)" [ "$RC" = 0 ]
mapped=$(stop_watch_maps) || mapped="$mapped (the watch fell behind)"
check "starting: no window was shown before it ended (${mapped:-none})" [ -z "$mapped" ]
check "starting: no error logged ($(grep 'level=error' "$dir/out" | head -1))" \
  bash -c "! grep -q 'level=error' '$dir/out'"

# The lock is released: the next start runs as the first instance and shows its window.
dir=$(new_install "$CLIENT")
echo '{}' >"$dir/config.json"
"$dir/ac-client" >"$dir/out" 2>&1 &
pid=$!
check "after the quits, a new start shows its window" [ -n "$(wait_window_of "$pid")" ]
kill -TERM "$pid"
wait_exit "$pid" 50
check "and SIGTERM ends it with code 0 (got $RC)" [ "$RC" = 0 ]
finish
