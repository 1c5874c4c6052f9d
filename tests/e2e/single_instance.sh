#!/usr/bin/env bash
# One client per machine, beyond what shared/client_checks.sh checks on both platforms (run by
# client.sh): a second start (the real client binary) exits within 2 s; after the first has been
# killed, the next start runs as the first; a FIFO at the lock's path does not hang a start; without
# a display the client says why and exits with code 0.
set -uo pipefail
source "$(dirname "$0")/lib/common.sh"

first=$(new_install "$PROBE_BIN")
start_probe "$first"
id=$(wait_window)
[ -n "$id" ] || { fail "first window shown"; finish; }
second=$(new_install "$CLIENT")
printf '{\n  "hasHandledStartup": true\n}' >"$second/config.json"

second_start() { # sets RC and ELAPSED_MS
  local t0=$(date +%s%N)
  "$second/ac-client" >"$second/out" 2>&1 &
  wait_exit $! 50
  ELAPSED_MS=$((($(date +%s%N) - t0) / 1000000))
}

second_start
check "a second start takes under 2 s (${ELAPSED_MS} ms, exit code $RC)" [ "$ELAPSED_MS" -lt 2000 ]

# A killed first instance leaves no stale lock behind.
kill -9 "$CLIENT_PID"
wait "$CLIENT_PID" 2>/dev/null
exec 3>&-
third=$(new_install "$CLIENT")
"$third/ac-client" >"$third/out" 2>&1 &
third_pid=$!
check "after a kill, the next start runs as the first and shows its own window" \
  [ -n "$(wait_window_of "$third_pid")" ]
kill "$third_pid" 2>/dev/null
wait "$third_pid" 2>/dev/null

# A FIFO planted at the lock's path: the start neither hangs nor runs; it acts as a second start.
rm -f /tmp/KolbrinACClient_SingleInstance.lock
mkfifo /tmp/KolbrinACClient_SingleInstance.lock
fifo=$(new_install "$CLIENT")
check "the display's map events are watched" watch_maps
"$fifo/ac-client" >"$fifo/out" 2>&1 &
wait_exit $! 30
check "a FIFO at the lock's path: the start ends with code 0 within 3 s (got $RC)" [ "$RC" = 0 ]
mapped=$(stop_watch_maps) || mapped="$mapped (the watch fell behind)"
check "and shows no window while it runs (${mapped:-none})" [ -z "$mapped" ]
rm -f /tmp/KolbrinACClient_SingleInstance.lock

# No display: one error line saying the window could not start, then exit code 0.
fourth=$(new_install "$CLIENT")
env -u DISPLAY "$fourth/ac-client" >"$fourth/out" 2>/dev/null &
wait_exit $! 100
check "without a display the client exits with code 0 (got $RC)" [ "$RC" = 0 ]
check "and logs why at error level ($(head -c 160 "$fourth/out"))" \
  grep -q 'level=error msg="窗口程序启动失败: ' "$fourth/out"
finish
