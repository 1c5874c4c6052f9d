#!/usr/bin/env bash
# Keyboard and screen-reader reach of the real window. For each room layout the accessibility tree
# that AT-SPI shows (read with pyatspi, as a screen reader would) holds every control with its role
# and Chinese name, the set point and the room as labelled values, and notices in a live region.
# Then a keyboard-only pass over the air-conditioner panel: Tab reaches each control in the order
# they are seen, and Space on each sends exactly the request a tap sends (read from central-sim's
# log).
set -uo pipefail

# A session bus of our own with the accessibility bus beside it; the harness turned the bridge off.
if [ "${A11Y_OWN_BUS:-}" != 1 ]; then
  export A11Y_OWN_BUS=1
  exec dbus-run-session -- bash "$0" "$@"
fi
unset NO_AT_BRIDGE

source "$(dirname "$0")/lib/common.sh"
SIM=${2:-}
[ -n "$SIM" ] || { echo "usage: accessibility.sh <ac-client> <central-sim>"; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
scenarios=${SOURCE_DIR:-$here/../..}/tools/central-sim/scenarios
PY=/usr/bin/python3  # Debian's, which has the pyatspi module

/usr/libexec/at-spi-bus-launcher --launch-immediately >/tmp/at-spi-bus.log 2>&1 &
bus_pid=$!
trap 'stop_probe; stop_sim; kill $bus_pid 2>/dev/null' EXIT
for _ in $(seq 50); do
  gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.a11y.Bus.GetAddress >/dev/null 2>&1 && break
  sleep 0.1
done
# What a running screen reader sets: toolkits and the web engine then expose their trees.
gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
  --method org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled '<true>' >/dev/null

tree() { timeout 20 "$PY" "$here/lib/atspi_tree.py" 2>/dev/null; }

# The page's answer to a selector, as in scenarios.sh: "<class>|<text>|x y w h" per element.
query() { # selector
  probe "{\"method\":\"probe.query\",\"args\":[\"$1\"]}" |
    jq -r '.result[]? | "\(.cls)|\(.text)|\(.x) \(.y) \(.w) \(.h)"'
}

request() { # cmd [n]
  jq -r 'select(.dir == "in" and .via == "ws") | .text' "$SIM_LOG" |
    grep -F "\"cmd\":\"$1\"" | sed -n "${2:-1}p"
}

# Waits (bounded) until the tree holds every expected "role|name" line; then checks each one.
expect_tree() { # name, lines...
  local name=$1 dump missing
  shift
  for _ in $(seq 30); do
    dump=$(tree)
    missing=0
    for want in "$@"; do
      grep -qF -- " $want|" <<<"$dump" || missing=$((missing + 1))
    done
    [ "$missing" = 0 ] && break
    sleep 0.5
  done
  printf '%s\n' "$dump" >"$E2E_OUT/a11y-tree-$name.txt"
  for want in "$@"; do
    check "$name: $want" grep -qF -- " $want|" <<<"$dump"
  done
}

start_room() { # scenario
  local dir
  dir=$(new_install "$PROBE_BIN")
  echo '{}' >"$dir/config.json"
  start_sim "$SIM" "$scenarios/$1.json" "$E2E_OUT/a11y-sim-$1.log" --ws-port 0
  wait_line "$SIM_LOG" '"event":"listening"' 50 || { fail "$1: central-sim listening"; return 1; }
  start_probe "$dir"
  WIN=$(wait_window)
  [ -n "$WIN" ] || { fail "$1: window shown"; return 1; }
  check "$1: registered" wait_line "$SIM_LOG" '"dir":"out".*CLIENT_REGISTER_ACK' 100
}

end_room() {
  stop_probe
  stop_sim
  rm -rf "$PROBE_DIR"
}

BTN='push button'
TGL='toggle button'
ac_controls=(
  "$BTN|关闭" "$BTN|降低温度" "$BTN|升高温度"
  "$TGL|模式 自动" "$TGL|模式 制冷" "$TGL|模式 制热" "$TGL|模式 除湿" "$TGL|模式 送风"
  "$TGL|风速 自动" "$TGL|风速 低速" "$TGL|风速 中速" "$TGL|风速 高速"
  "$TGL|摆风 关闭" "$TGL|摆风 上下" "$TGL|摆风 左右" "$TGL|摆风 双向" "$BTN|正在运行"
)

tree_pass() { # scenario, expected lines...
  local name=$1
  shift
  echo "--- tree: $name"
  start_room "$name" || { end_room; return; }
  expect_tree "$name" "$@"
  end_room
}

tree_pass ac-only "${ac_controls[@]}" "panel|A区-08号包间，已连接" "panel|设定温度 26 °C"
tree_pass ac-lights-freshair "${ac_controls[@]}" \
  "$TGL|新风 运行" "$TGL|新风风速 低速" "$TGL|新风风速 中速" "$TGL|新风风速 高速" \
  "$TGL|主灯" "$TGL|灯带" "$TGL|射灯"
tree_pass light-only-1 "$BTN|关闭" "$TGL|台灯" "image|已连接"
tree_pass light-only-4 "$BTN|关闭" "$TGL|主灯" "$TGL|灯带" "$TGL|射灯" "$TGL|氛围灯"
tree_pass light-only-7 "$BTN|关闭" "$TGL|吧台灯" "$TGL|过道灯" "$TGL|筒灯" \
  "$TGL|开关4" "$TGL|开关5" "$TGL|开关6" "$TGL|开关7"
tree_pass light-only-freshair "$BTN|关闭" "$TGL|主灯" "$TGL|灯带" \
  "$TGL|新风 停止" "$TGL|新风风速 低速" "$TGL|新风风速 中速" "$TGL|新风风速 高速"
tree_pass freshair-only "$BTN|关闭" "$TGL|关闭新风" "$TGL|风速 低速" "$TGL|风速 中速" "$TGL|风速 高速"
tree_pass hide-mode "$BTN|确 定"

# The focused element, as "<class>|<text>".
focused() { query ':focus' | head -1 | awk -F'|' '{print $1 "|" $2}'; }

# Waits (bounded) until central-sim has received n requests of a kind.
wait_requests() { # cmd n
  for _ in $(seq 50); do
    [ -n "$(request "$1" "$2")" ] && return 0
    sleep 0.1
  done
  return 1
}

# Keyboard only: Tab to each control of the air-conditioner panel in turn, check that it is the
# one expected next, press Space, and check the request that arrives.
keyboard_pass() {
  echo "--- keyboard: ac-only"
  start_room ac-only || { end_room; return; }
  xdotool windowfocus --sync "$WIN" 2>/dev/null || xdotool windowactivate --sync "$WIN"
  sleep 0.5
  local rid='"requestId":"[0-9]{14}\.[0-9]{3}","clientId":"PC-1","roomNo":"A08"'
  # focused class|text  ->  request kind, its n-th occurrence, the whole request (regex)
  local steps=(
    "close-btn|"
    "adjust-btn minus|#AC_ADJUST_REQ#1#{\"cmd\":\"AC_ADJUST_REQ\",$rid,\"direction\":\"down\",\"step\":1}"
    "adjust-btn plus|#AC_ADJUST_REQ#2#{\"cmd\":\"AC_ADJUST_REQ\",$rid,\"direction\":\"up\",\"step\":1}"
  )
  local m
  for m in 自动:auto 制冷:cool 制热:heat 除湿:dry 送风:fan_only; do
    steps+=("grid-btn*|${m%%:*}#AC_MODE_REQ#N#{\"cmd\":\"AC_MODE_REQ\",$rid,\"mode\":\"${m#*:}\"}")
  done
  for m in 自动:auto 低速:low 中速:medium 高速:high; do
    steps+=("grid-btn*|${m%%:*}#AC_FAN_REQ#N#{\"cmd\":\"AC_FAN_REQ\",$rid,\"fanSpeed\":\"${m#*:}\"}")
  done
  for m in 关闭:off 上下:vertical 左右:horizontal 双向:both; do
    steps+=("grid-btn*|${m%%:*}#AC_SWING_REQ#N#{\"cmd\":\"AC_SWING_REQ\",$rid,\"swingMode\":\"${m#*:}\"}")
  done
  steps+=("bottom-power-btn active|正在运行#AC_POWER_REQ#1#{\"cmd\":\"AC_POWER_REQ\",$rid,\"power\":\"off\"}")

  local s want kind n req got count_mode=0 count_fan=0 count_swing=0
  for s in "${steps[@]}"; do
    IFS='#' read -r want kind n req <<<"$s"
    xdotool key --clearmodifiers Tab
    sleep 0.3
    got=$(focused)
    # "grid-btn*" stands for grid-btn with or without "active".
    if [[ $want == grid-btn\** ]]; then
      check "Tab reaches ${want#*|} (focused: $got)" grep -qE "^grid-btn( active)?\|\s*${want#*|}\s*$" <<<"$got"
    else
      check "Tab reaches $want (focused: $got)" [ "${got%%|*}" = "${want%%|*}" ]
    fi
    [ -n "$kind" ] || continue
    case $kind in
      AC_MODE_REQ) n=$((count_mode += 1)) ;;
      AC_FAN_REQ) n=$((count_fan += 1)) ;;
      AC_SWING_REQ) n=$((count_swing += 1)) ;;
    esac
    xdotool key --clearmodifiers space
    wait_requests "$kind" "$n"
    got=$(request "$kind" "$n")
    check "Space sends $got" grep -qxE "$req" <<<"$got"
    # Let the step and its two-second pause end before moving on.
    [ "$kind" = AC_ADJUST_REQ ] && sleep 2.6
  done
  check "nothing sent twice" [ -z "$(request AC_POWER_REQ 2)$(request AC_MODE_REQ 6)$(request AC_ADJUST_REQ 3)" ]
  end_room
}
keyboard_pass

finish
