#!/usr/bin/env bash
# bash tests/e2e/run-isolated.sh <test.sh> <ac-client> [central-sim]
#
# Runs one end-to-end script in namespaces of its own: a network namespace with only loopback
# (nothing the client broadcasts can leave), a mount namespace with a private /tmp (the
# single-instance files and X sockets of other runs are out of sight), and a PID namespace, so
# every process the test started ends with it. Inside: a private Xvfb display and D-Bus session bus.
# The test script gets DISPLAY, DBUS_SESSION_BUS_ADDRESS, E2E_OUT (a folder under build/ for its
# screenshots) and its arguments: <ac-client> [central-sim].
set -euo pipefail

if [ "${AC_E2E_ISOLATED:-}" != 1 ]; then
  [ $# -ge 2 ] || { echo "usage: $0 <test.sh> <ac-client> [central-sim]" >&2; exit 2; }
  export AC_E2E_ISOLATED=1
  export E2E_OUT=${E2E_OUT:-${BUILD_DIR:-$(dirname "$2")}/e2e}
  mkdir -p "$E2E_OUT"
  # Resolve paths now: the private /tmp hides the caller's temporary folders.
  args=()
  for a in "$@"; do args+=("$(realpath "$a")"); done
  exec unshare --net --mount --pid --fork --mount-proc --propagation private \
    bash "$(realpath "$0")" "${args[@]}"
fi

test_script=$1
shift

ip link set lo up
# The checkout, the build or the binaries may themselves live under /tmp (a CI clone, say): keep
# the host's /tmp reachable at /mnt and bind each such top-level folder back over the private /tmp.
mount --bind /tmp /mnt
# Room for the Windows tests' Wine prefixes and Chromium profiles, one after another (memory is
# taken only as files are written).
mount -t tmpfs -o mode=1777,size=4g tmpfs /tmp
for p in "$test_script" "$@" "${SOURCE_DIR:-}" "${BUILD_DIR:-}" "${E2E_OUT:-}"; do
  case "$p" in
    /tmp/?*)
      top=${p#/tmp/}
      top=${top%%/*}
      if [ ! -e "/tmp/$top" ] && [ -d "/mnt/$top" ]; then
        mkdir -p "/tmp/$top"
        mount --bind "/mnt/$top" "/tmp/$top"
      fi
      ;;
  esac
done

display=:99
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp -noreset >/tmp/xvfb.log 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -S /tmp/.X11-unix/X99 ] && break
  sleep 0.1
done
if [ ! -S /tmp/.X11-unix/X99 ]; then
  echo "run-isolated: Xvfb did not start" >&2
  cat /tmp/xvfb.log >&2
  exit 1
fi
export DISPLAY=$display

dbus-daemon --session --address=unix:path=/tmp/session-bus --nofork --nopidfile \
  >/tmp/dbus.log 2>&1 &
dbus_pid=$!
export DBUS_SESSION_BUS_ADDRESS=unix:path=/tmp/session-bus
export NO_AT_BRIDGE=1  # no accessibility bus in this sandbox

set +e
bash "$test_script" "$@"
rc=$?
set -e

kill "$dbus_pid" "$xvfb_pid" 2>/dev/null || true
wait 2>/dev/null || true
# Leaving this shell (PID 1 of the namespace) ends whatever the test left running.
exit "$rc"
