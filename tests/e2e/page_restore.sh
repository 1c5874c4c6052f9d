#!/usr/bin/env bash
# The web process of a connected client ends (killed): the page comes back as it was, with what
# central-sim pushed while there was none (the same room, set point, lights and fresh air, in the
# same places, at the same size). Ends in a row wait 1, 2, 4 s before their reload, and a quit
# during such a wait ends the client at once. (The logged ends, no new registration, no raise and no
# second announcement after the first three ends are in shared/client_checks.sh, run by client.sh.)
set -uo pipefail
source "$(dirname "$0")/lib/common.sh"

SIM=${2:?usage: page_restore.sh <ac-client> <central-sim>}
scenarios=${SOURCE_DIR:-$(dirname "$0")/../..}/tools/central-sim/scenarios
trap 'stop_probe; stop_sim' EXIT

# What the panel shows: the room, the set point, each light and the fresh-air unit, with places.
panel() { query '.room-name, .temp-display .val, .light-sidebar-btn, .freshair-sidebar-btn'; }

# The panel without the set point and the third light, which the gap's pushes change.
unchanged() { awk -F'|' '$1 !~ /^val/ && !($1 ~ /^light-sidebar-btn/ && ++n == 3)'; }

at_least() { [ -n "$1" ] && [ "$1" -ge "$2" ]; } # number-or-empty bound

web_pid() { pgrep -P "$CLIENT_PID" -f WebKitWebProcess | head -1; }
registrations() { grep -c '"dir":"in".*CLIENT_REGISTER' "$SIM_LOG"; }
ends_logged() { grep -c 'level=warning msg=.*网页进程已结束' "$dir/out"; }

# Waits (bounded, 40 s) until a web process other than <old> serves the view; prints the
# milliseconds from <t0> (date +%s%N) until it was first seen.
new_web_process() { # old-pid t0
  local p
  for _ in $(seq 400); do
    p=$(web_pid)
    if [ -n "$p" ] && [ "$p" != "$1" ]; then
      echo $((($(date +%s%N) - $2) / 1000000))
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# Kills the web process; prints the milliseconds until its successor started (empty if none).
kill_web() {
  local old t0
  old=$(web_pid)
  [ -n "$old" ] || return 1
  t0=$(date +%s%N)
  kill -9 "$old"
  new_web_process "$old" "$t0"
}

start_sim_on_port ac-lights-freshair.json sim-page-restore.log
dir=$(new_install "$PROBE_BIN")
echo '{}' >"$dir/config.json"
start_probe "$dir"
check "registered with central-sim" wait_line "$SIM_LOG" '"dir":"in".*CLIENT_REGISTER' 300
id=$(wait_window)
[ -n "$id" ] || { fail "window shown"; finish; }
check "first page: the room is shown" wait_dom '.room-name' 'B区-12号包间'

# Away from the scenario's first state, so a page that forgot it would show.
sim_cmd 'push-status {"setTemp":19}'
sim_cmd 'light light.b12_strip on'
sim_cmd 'freshair fan.xinfeng_b12 off low'
check "pushed state shown" wait_dom '.temp-display .val' '\|19\|'
wait_dom '.light-sidebar-btn:nth-of-type(2)' '^light-sidebar-btn active\|' >/dev/null
wait_dom '.freshair-sidebar-btn' '^freshair-sidebar-btn\|' >/dev/null
before=$(panel)
regs=$(registrations)
read -r _ _ width height _ <<<"$(geometry "$id")"
# Off the screen: a page that called showWindow would map the window again.
xdotool windowunmap --sync "$id"

# --- the first end: reloaded at once, as it was, with what came meanwhile
ms=$(kill_web)
check "first end: a new web process started (after ${ms:-?} ms)" [ -n "$ms" ]
# Pushed while the page is gone or still loading.
sim_cmd 'push-status {"setTemp":21}'
sim_cmd 'light light.b12_spot on'
sleep 1  # the page that died may have taken a probe command with it: send none before it is gone
check "restored page shows the set point pushed in the gap" wait_dom '.temp-display .val' '\|21\|' 75
check "and the light switched in the gap" \
  wait_dom '.light-sidebar-btn:nth-of-type(3)' '^light-sidebar-btn active\|'
after=$(panel)
check "the same room, lights, fresh air and places as before" \
  [ "$(unchanged <<<"$after")" = "$(unchanged <<<"$before")" ] ||
  { echo "  before:"; sed 's/^/    /' <<<"$before"; echo "  after:"; sed 's/^/    /' <<<"$after"; }
read -r _ _ w h _ <<<"$(geometry "$id")"
check "window size kept (${w}x$h)" [ "${w}x$h" = "${width}x$height" ]

# --- ends in a row: each waits longer before its reload
n=1
for wait in 1 2 4; do
  n=$((n + 1))
  ms=$(kill_web)
  check "end $n: logged with a ${wait} s wait" \
    grep -qE "level=warning msg=.*网页进程已结束（崩溃），${wait} 秒后重新载入页面" "$dir/out"
  check "  and reloaded after at least ${wait} s (${ms:-never} ms)" \
    at_least "$ms" $((wait * 1000 - 100))
  sleep 1
  check "  the room is back" wait_dom '.temp-display .val' '\|21\|' 75
done
check "after four ends: no new registration" [ "$(registrations)" = "$regs" ]
read -r _ _ _ _ map <<<"$(geometry "$id")"
check "after four ends: the window still off the screen ($map)" [ "$map" = IsUnMapped ]

# --- a quit while a reload waits: no reload, the client ends at once with code 0
old=$(web_pid)
kill -9 "$old"
check "end 5: logged with an 8 s wait" \
  wait_line "$dir/out" 'level=warning msg=.*网页进程已结束（崩溃），8 秒后重新载入页面' 50
seen=$(date +%s%N)  # the wait began at most a poll (0.1 s) before this
kill -TERM "$CLIENT_PID"
t0=$(date +%s%N)
# Watched until the client is gone, 30 s at most: well past the reload, so any web process seen
# meanwhile is one. An exit may take seconds under ASan (LeakSanitizer's scan is part of it).
late=
for _ in $(seq 300); do
  kill -0 "$CLIENT_PID" 2>/dev/null || break
  late=${late:-$(web_pid)}
  sleep 0.1
done
ms=$((($(date +%s%N) - t0) / 1000000))
# A client that quits only when its timer fires is gone no sooner than the reload was due; half
# a second off that leaves room for the poll that saw the line.
due=$((8000 - (t0 - seen) / 1000000 - 500))
echo "quit took $ms ms; the reload was due $((due + 500)) ms after it"
wait_exit "$CLIENT_PID" 1
check "a quit during the wait ends the client with code 0 (got $RC)" [ "$RC" = 0 ]
check "and before the reload was due ($ms ms, less than $due ms)" [ "$ms" -lt "$due" ]
check "no page was loaded after the quit${late:+ (web process $late)}" [ -z "$late" ]
check "five ends logged in all ($(ends_logged))" [ "$(ends_logged)" = 5 ]
CLIENT_PID=
exec 3>&- 2>/dev/null || true
finish
