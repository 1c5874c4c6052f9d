#!/usr/bin/env bash
# Every room layout end to end: for each central-sim scenario a fresh install with an empty
# config.json finds central-sim by its discovery datagram on loopback, registers, draws the room's
# view and sizes the window to what that layout calls for (measured on the X server). With the page
# at rest, its layout (every element's box and look, see probe.layout) must match
# reference/layout-<name>.txt, and a screenshot is left in $E2E_OUT/scenario-<name>.png for a person
# to look at. (A click, a push and a refusal in these rooms are in shared/client_checks.sh, run by
# client.sh.)
set -uo pipefail
source "$(dirname "$0")/lib/common.sh"

SIM=${2:-}
[ -n "$SIM" ] || { echo "usage: scenarios.sh <ac-client> <central-sim>"; exit 2; }
scenarios=${SOURCE_DIR:-$(dirname "$0")/../..}/tools/central-sim/scenarios
trap 'stop_probe; stop_sim' EXIT

# The page's layout against its reference (AC_UPDATE_REFERENCE=1 writes the reference instead;
# read its diff before committing). Boxes that follow the text's metrics are left out, so a font
# or engine update does not break it; a moved, resized, recoloured or missing element does.
same_layout() { # name
  local now=$E2E_OUT/layout-$1.txt ref
  ref=$(dirname "$0")/reference/layout-$1.txt
  probe '{"method":"probe.layout","args":[]}' | jq -r '.result[]?' >"$now"
  [ -s "$now" ] || { echo "  the page gave no layout"; return 1; }
  if [ "${AC_UPDATE_REFERENCE:-}" = 1 ]; then
    cp "$now" "$ref" && echo "  reference written: $ref"
    return
  fi
  [ -f "$ref" ] || { echo "  no reference $ref (AC_UPDATE_REFERENCE=1 writes it)"; return 1; }
  diff -u "$ref" "$now" >"$now.diff" && { rm -f "$now.diff"; return 0; }
  head -40 "$now.diff"
  echo "  whole difference in $now.diff"
  return 1
}

# True when the page shows no notice, nothing is under the pointer and no transition or animation
# is running.
at_rest() {
  [ -z "$(query '.toast, .lp-toast, :hover')" ] &&
    [ "$(probe '{"method":"probe.animations","args":[]}' | jq -r '.result')" = 0 ]
}

# Waits (bounded) until the page has shown a notice, whether or not it is still there.
wait_notice() { # text
  for _ in $(seq 25); do
    probe '{"method":"probe.notices","args":[]}' | jq -e --arg t "$1" '.result | index($t)' >/dev/null &&
      return 0
    sleep 0.2
  done
  return 1
}

# Waits (bounded, about 6 s) until the page is at rest.
wait_rest() {
  for _ in $(seq 30); do
    at_rest && return 0
    sleep 0.2
  done
  return 1
}

run_one() { # name width height selector-of-its-view count-of-those-elements notice-or-"-"
  local name=$1 width=$2 height=$3 sel=$4 count=$5 notice=$6 dir id n port
  echo "--- $name"
  dir=$(new_install "$PROBE_BIN")
  echo '{}' >"$dir/config.json"
  start_sim "$SIM" "$scenarios/$name.json" "$E2E_OUT/sim-$name.log" --ws-port 0
  wait_line "$SIM_LOG" '"event":"listening"' 50 || { fail "$name: central-sim listening"; stop_sim; return; }
  port=$(jq -r 'select(.event == "listening") | .wsPort' "$SIM_LOG")
  start_probe "$dir"

  check "$name: found central-sim and registered" \
    wait_line "$SIM_LOG" '"dir":"in".*CLIENT_REGISTER' 200
  id=$(wait_window)
  if [ -z "$id" ]; then
    fail "$name: window shown"; tail -5 "$dir/err"; stop_probe; echo "client exit: $RC"
    stop_sim; rm -rf "$dir"; return
  fi
  check "$name: view drawn ($count x $sel)" wait_dom "$sel" '.' 25
  n=$(query "$sel" | wc -l)
  check "$name: $count x $sel (got $n)" [ "$n" = "$count" ]
  wait_size "$id" "$width" "$height" 50
  local w h
  read -r _ _ w h _ <<<"$(geometry "$id")"
  check "$name: window is $width x $height (got $w x $h)" [ "$w x $h" = "$width x $height" ]
  check "$name: discovered address stored" \
    grep -qzE "\"serverIP\": \"127.0.0.1\",\s*\"serverPort\": $port" "$dir/config.json"

  # The layout is compared, so it must not depend on timing: the connect notice has come and
  # gone, no hover is left from the last scenario, no transition is half way.
  local t0
  t0=$(date +%s%N)
  xdotool mousemove 0 0  # (--sync would wait for a move that never comes if it is there already)
  [ "$notice" = - ] || check "$name: notice '$notice' shown" wait_notice "$notice"
  check "$name: page at rest for the screenshot" wait_rest
  import -window "$id" "$E2E_OUT/scenario-$name.png"
  echo "  settled and shot in $((($(date +%s%N) - t0) / 1000000)) ms"
  check "$name: laid out as its reference" same_layout "$name"

  stop_probe
  check "$name: client ended" [ "$RC" = 0 ]
  stop_sim
  grep -v '^$' "$dir/err" | head -3
  rm -rf "$dir"  # each install holds a copy of the binary; the private /tmp is small
}

# SCENARIOS="a b" runs only those (by hand); a selection that names none of them fails.
ran=0
run_scenario() { case " ${SCENARIOS:-$1} " in *" $1 "*) ran=$((ran + 1)); run_one "$@" ;; esac; }
run_scenario ac-only 360 600 '.fluid-panel' 1 系统已连接
run_scenario ac-lights-freshair 480 600 '.light-sidebar-btn' 3 系统已连接
run_scenario light-only-1 280 280 '.lp-card' 1 系统已连接
run_scenario light-only-4 280 390 '.lp-card' 4 系统已连接
run_scenario light-only-7 320 550 '.lp-card' 7 系统已连接
run_scenario light-only-freshair 320 320 '.lp-card' 2 系统已连接
run_scenario freshair-only 300 280 '.fa-panel' 1 系统已连接
run_scenario hide-mode 360 600 '.unavailable-panel' 1 -
check "at least one scenario ran (SCENARIOS=${SCENARIOS:-all})" [ "$ran" -gt 0 ]
finish
