#!/usr/bin/env bash
# make run: the client against central-sim, both in a private network namespace (the client's
# discovery broadcast never leaves the machine). The client starts with an empty config.json beside
# a copy of the binary, so it finds the simulator by UDP broadcast on loopback.
#
# With a DISPLAY: the real window, until it is closed.
# Without one: both run under a private Xvfb; once the client has registered, the screen is saved
# as build/screenshot.png and both are stopped.
# The Makefile builds first; this script only runs what is in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=$ROOT/build
SCENARIO=$ROOT/tools/central-sim/scenarios/ac-lights-freshair.json

for f in "$BUILD/ac-client" "$BUILD/central-sim"; do
  [ -x "$f" ] || { echo "run-demo: $f is missing; run 'make build' first" >&2; exit 1; }
done

if [ "${AC_DEMO_ISOLATED:-}" != 1 ]; then
  export AC_DEMO_ISOLATED=1
  # A PID namespace too: whatever the demo started ends with it.
  if [ -n "${DISPLAY:-}" ]; then
    # The host's /tmp stays visible: it holds the X server's socket.
    exec unshare --net --pid --fork --mount-proc bash "$0" "$@"
  fi
  # A private /tmp: our own X socket, lock and show-channel files, nothing of the host's.
  exec unshare --net --mount --pid --fork --mount-proc --propagation private bash "$0" "$@"
fi

ip link set lo up
if [ -z "${DISPLAY:-}" ]; then
  # A checkout under /tmp stays reachable: the host's /tmp is kept at /mnt and bound back.
  mount --bind /tmp /mnt
  mount -t tmpfs -o mode=1777,size=1g tmpfs /tmp
  case "$ROOT" in
    /tmp/?*)
      top=${ROOT#/tmp/}
      top=${top%%/*}
      mkdir -p "/tmp/$top"
      mount --bind "/mnt/$top" "/tmp/$top"
      ;;
  esac
fi

work=$(mktemp -d /tmp/ac-demo.XXXXXX)
mkdir -p "$work/client"
cp "$BUILD/ac-client" "$work/client/ac-client"
echo '{}' >"$work/client/config.json"
sim_log=$BUILD/demo-central-sim.log
client_log=$BUILD/demo-client.log

headless=0
if [ -z "${DISPLAY:-}" ]; then
  headless=1
  Xvfb :99 -screen 0 800x700x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  for _ in $(seq 100); do [ -S /tmp/.X11-unix/X99 ] && break; sleep 0.1; done
  [ -S /tmp/.X11-unix/X99 ] || { echo "run-demo: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=:99
  dbus-daemon --session --address="unix:path=$work/bus" --nofork --nopidfile >/dev/null 2>&1 &
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/bus
  export NO_AT_BRIDGE=1
fi

"$BUILD/central-sim" --scenario "$SCENARIO" </dev/null >"$sim_log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do grep -q '"event":"listening"' "$sim_log" && break; sleep 0.1; done
grep -q '"event":"listening"' "$sim_log" || { echo "run-demo: central-sim did not start" >&2; cat "$sim_log" >&2; exit 1; }
echo "central-sim: $(grep '"event":"listening"' "$sim_log" | head -1)"

"$work/client/ac-client" >"$client_log" 2>&1 &
client_pid=$!

if [ "$headless" = 0 ]; then
  echo "The client's window is on $DISPLAY; close it to end the demo."
  wait "$client_pid" || true
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  echo "logs: $client_log $sim_log"
  exit 0
fi

registered=0
for _ in $(seq 300); do
  if grep -q '"dir":"in".*CLIENT_REGISTER' "$sim_log"; then registered=1; break; fi
  kill -0 "$client_pid" 2>/dev/null || break
  sleep 0.1
done
if [ "$registered" = 1 ]; then
  echo "client registered with central-sim"
  # This room has sidebars on both sides: the page widens the window to 480 once it has drawn the
  # profile. Wait for that (bounded), then a moment for the last paint.
  for _ in $(seq 200); do
    id=$(xdotool search --onlyvisible --name '^遥控器$' 2>/dev/null | head -1 || true)
    if [ -n "$id" ] && xwininfo -id "$id" | grep -q 'Width: 480'; then break; fi
    sleep 0.1
  done
  sleep 1.5
else
  echo "run-demo: the client did not register within 30 s (see $client_log)" >&2
fi
import -window root "$BUILD/screenshot.png"
echo "screenshot: $BUILD/screenshot.png"

kill "$client_pid" "$sim_pid" 2>/dev/null || true
wait "$client_pid" "$sim_pid" 2>/dev/null || true
echo "logs: $client_log $sim_log"
[ "$registered" = 1 ]
