#!/usr/bin/env bash
# bash tests/e2e/run-isolated.sh tests/e2e/smoke.sh <ac-client> <central-sim>
#
# About a minute before the long steps of `make test`: one client window against central-sim and
# one Wine program. A machine that cannot show a WebKit window, or whose Wine does not start, fails
# here and says which, instead of failing a hundred checks later for a reason they do not name.
set -uo pipefail
source "$(dirname "$0")/lib/common.sh"
SIM=${2:-}
[ -n "$SIM" ] || { echo "usage: smoke.sh <ac-client> <central-sim>"; exit 2; }
scenarios=${SOURCE_DIR:-$(dirname "$0")/../..}/tools/central-sim/scenarios
ms_since() { echo $((($(date +%s%N) - $1) / 1000000)); }

# The client: found by discovery, registered, its window shown.
t0=$(date +%s%N)
dir=$(new_install "$CLIENT")
echo '{}' >"$dir/config.json"
start_sim "$SIM" "$scenarios/ac-only.json" /tmp/smoke-sim.log --ws-port 0
if ! wait_line "$SIM_LOG" '"event":"listening"' 300; then
  fail "central-sim listens (it did not start; its log follows)"
  cat "$SIM_LOG"
else
  "$dir/ac-client" >"$dir/out" 2>"$dir/err" &
  CLIENT_PID=$!
  # Bounded; a client that ended is not waited for.
  for _ in $(seq 600); do
    grep -q '"dir":"in".*CLIENT_REGISTER' "$SIM_LOG" && break
    kill -0 "$CLIENT_PID" 2>/dev/null || break
    sleep 0.1
  done
  if grep -q '"dir":"in".*CLIENT_REGISTER' "$SIM_LOG"; then
    pass "the client registered ($(ms_since "$t0") ms)"
  elif ! kill -0 "$CLIENT_PID" 2>/dev/null; then
    wait "$CLIENT_PID"
    fail "the client runs (it ended with status $? before it registered; its log follows)"
    tail -20 "$dir/err"
  else
    fail "the client registered within 60 s (the network namespace or the client is broken; its log follows)"
    tail -20 "$dir/err"
  fi
  id=
  kill -0 "$CLIENT_PID" 2>/dev/null && id=$(wait_window 600)
  if [ -n "$id" ]; then
    pass "its window is shown ($(ms_since "$t0") ms)"
  elif kill -0 "$CLIENT_PID" 2>/dev/null; then
    fail "its window is shown within 60 s (GTK, WebKit or Xvfb cannot show a window here; the log follows)"
    tail -20 "$dir/err"
  fi
  kill "$CLIENT_PID" 2>/dev/null
  wait_exit "$CLIENT_PID" 100
  [ "$RC" = running ] && { kill -9 "$CLIENT_PID"; wait "$CLIENT_PID" 2>/dev/null; }
fi
stop_sim

# One Wine program in a prefix of its own: the prefix is made as the Windows step makes its own.
WINE=${AC_WINE:-/usr/lib/wine/wine64}
if [ ! -x "$WINE" ]; then
  fail "Wine is installed ($WINE is missing: scripts/setup.sh installs wine64)"
else
  export WINEPREFIX=/tmp/smoke-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  t0=$(date +%s%N)
  if timeout 300 "$WINE" wineboot --init >/tmp/wineboot.log 2>&1; then
    pass "a Wine prefix is made ($(ms_since "$t0") ms)"
    t0=$(date +%s%N)
    out=$(timeout 120 "$WINE" cmd /c echo smoke-ok 2>/tmp/wine-cmd.log | tr -d '\r')
    if [ "$out" = smoke-ok ]; then
      pass "a Wine program runs ($(ms_since "$t0") ms)"
    else
      fail "a Wine program runs (cmd printed '$out'; Wine's messages follow)"
      tail -20 /tmp/wine-cmd.log
    fi
  else
    fail "a Wine prefix is made within 300 s (wineboot failed; its messages follow)"
    tail -20 /tmp/wineboot.log
  fi
  "$(dirname "$WINE")/wineserver" -k 2>/dev/null || true
fi

rm -rf "$dir"
finish
