#!/usr/bin/env bash
# One client per machine: a second start (the real client binary) asks the first to show its
# window and exits with code 0 within 2 s, touching no configuration; nothing is shown while the
# first is in hide mode; after the first has been killed, the next start runs as the first; a FIFO
# at the lock's path does not hang a start.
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

# Shown again when taken off the screen.
xdotool windowunmap --sync "$id"
read -r _ _ _ _ map <<<"$(geometry "$id")"
check "window taken off the screen ($map)" [ "$map" = IsUnMapped ]
second_start
check "second start exits with code 0 (got $RC)" [ "$RC" = 0 ]
check "second start takes under 2 s (${ELAPSED_MS} ms)" [ "$ELAPSED_MS" -lt 2000 ]
check "second start logs nothing" [ ! -s "$second/out" ]
check "second start leaves its config.json alone" grep -q hasHandledStartup "$second/config.json"
check "first window shown again" wait_map "$id" IsViewable

# Hide mode: the request is dropped; turning it off again lets the next one through.
probe '{"method":"SetHideMode","args":[true]}' >/dev/null
xdotool windowunmap --sync "$id"
second_start
check "second start in hide mode exits with code 0 (got $RC)" [ "$RC" = 0 ]
# Watched for 3 s: a show takes well under a second here, so a request wrongly honoured shows by then.
stays_off() { ! wait_map "$1" IsViewable 30; }
check "hide mode: window stays off the screen" stays_off "$id"
out=$(probe '{"method":"IsWindowHidden","args":[]}')
check "IsWindowHidden is still false ($out)" grep -qF '"result":false' <<<"$out"
probe '{"method":"SetHideMode","args":[false]}' >/dev/null
second_start
check "hide mode off: shown again" wait_map "$id" IsViewable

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
