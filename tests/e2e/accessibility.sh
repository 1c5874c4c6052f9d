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
# The bus socket goes to $XDG_RUNTIME_DIR/at-spi (else ~/.cache/at-spi, shared by every display
# :99 on this machine): keep it in our private /tmp.
export XDG_RUNTIME_DIR=/tmp/xdg-runtime
mkdir -p -m 700 "$XDG_RUNTIME_DIR"

source "$(dirname "$0")/lib/common.sh"
SIM=${2:-}
[ -n "$SIM" ] || { echo "usage: accessibility.sh <ac-client> <central-sim>"; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
scenarios=${SOURCE_DIR:-$here/../..}/tools/central-sim/scenarios
PY=/usr/bin/python3  # Debian's, which has the pyatspi module

/usr/libexec/at-spi-bus-launcher --launch-immediately >"$E2E_OUT/a11y-bus.log" 2>&1 &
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

tree() { timeout 20 "$PY" -u "$here/lib/atspi_tree.py" "$CLIENT_PID" 2>>"$E2E_OUT/a11y-tree.err"; }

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

# Expected lines are "<role>|<name>|<states>" (states as atspi_tree.py writes them).
B='push button'
T='toggle button'
F=focusable
P=focusable,pressed
ac_controls=(
  "$B|关闭|$F" "$B|降低温度|$F" "$B|升高温度|$F"
  "$T|模式 自动|$F" "$T|模式 制冷|$P" "$T|模式 制热|$F" "$T|模式 除湿|$F" "$T|模式 送风|$F"
  "$T|风速 自动|FAN_AUTO" "$T|风速 低速|FAN_LOW" "$T|风速 中速|$F" "$T|风速 高速|$F"
  "$T|摆风 关闭|$P" "$T|摆风 上下|$F" "$T|摆风 左右|$F" "$T|摆风 双向|$F" "$B|正在运行|$F"
  "status bar|||polite"
)
connected='image|已连接|'

tree_pass() { # scenario, expected lines...
  local name=$1
  shift
  echo "--- tree: $name"
  start_room "$name" || { end_room; return; }
  expect_tree "$name" "$@"
  end_room
}

# The air-conditioner controls with the fan speed that is on (auto or low).
ac() { printf '%s\n' "${ac_controls[@]}" | sed "s/FAN_${1^^}/$P/; s/FAN_[A-Z]*/$F/"; }
mapfile -t ac_auto < <(ac auto)
mapfile -t ac_low < <(ac low)

tree_pass ac-only "${ac_auto[@]}" "panel|A区-08号包间，已连接|" "panel|设定温度 26 °C|" \
  "comment|技术支持: 前台网管 138-0000-1234|"
tree_pass ac-lights-freshair "${ac_low[@]}" "panel|B区-12号包间，已连接|" "panel|设定温度 24 °C|" \
  "$T|新风 运行|$P" "$T|新风风速 低速|$F" "$T|新风风速 中速|$P" "$T|新风风速 高速|$F" \
  "$T|主灯|$P" "$T|灯带|$F" "$T|射灯|$F"
tree_pass light-only-1 "$connected" "heading|灯光|" "$B|关闭|$F" "$T|台灯|$F" "status bar|||polite"
tree_pass light-only-4 "$connected" "$B|关闭|$F" "$T|主灯|$P" "$T|灯带|$F" "$T|射灯|$F" "$T|氛围灯|$P"
tree_pass light-only-7 "$connected" "$B|关闭|$F" "$T|吧台灯|$P" "$T|过道灯|$F" "$T|筒灯|$P" \
  "$T|开关4|$F" "$T|开关5|$P" "$T|开关6|$F" "$T|开关7|$P"
# The unit is off: its fan buttons say that a tap does nothing.
tree_pass light-only-freshair "$connected" "heading|E区-02号包间|" "$B|关闭|$F" "$T|主灯|$P" "$T|灯带|$F" \
  "$T|新风 停止|$F" "$T|新风风速 低速|$P,disabled" "$T|新风风速 中速|$F,disabled" \
  "$T|新风风速 高速|$F,disabled" "status bar|||polite"
tree_pass freshair-only "$connected" "heading|F区-吸烟区|" "$B|关闭|$F" "$T|关闭新风|$P" \
  "$T|风速 低速|$F" "$T|风速 中速|$F" "$T|风速 高速|$P" "status bar|||polite"
tree_pass hide-mode "notification|||assertive" "section|||assertive|该区域不可用" \
  "section|||assertive|当前设备未绑定空调或灯光" "$B|确 定|$F|assertive"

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

# Waits (bounded) until the focused element is the one wanted ("grid-btn*|<text>" stands for a grid
# button with or without "active"); sets GOT to the last one seen.
wait_focus() { # want
  local want=$1
  for _ in $(seq 30); do
    GOT=$(focused)
    if [[ $want == grid-btn\** ]]; then
      grep -qE "^grid-btn( active)?\|\s*${want#*|}\s*$" <<<"$GOT" && return 0
    else
      [ "${GOT%%|*}" = "${want%%|*}" ] && return 0
    fi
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
  local focus=false
  for _ in $(seq 30); do
    focus=$(probe '{"method":"probe.focus","args":[]}' | jq -r '.result')
    [ "$focus" = true ] && break
    sleep 0.1
  done
  check "the page has the keyboard focus" [ "$focus" = true ]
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

  local s want kind n req got reached count_mode=0 count_fan=0 count_swing=0
  for s in "${steps[@]}"; do
    IFS='#' read -r want kind n req <<<"$s"
    xdotool key --clearmodifiers Tab
    reached=no
    wait_focus "$want" && reached=yes
    check "Tab reaches $([[ $want == grid-btn\** ]] && echo "${want#*|}" || echo "$want") (focused: $GOT)" \
      [ "$reached" = yes ]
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
    # The temperature buttons stay disabled through the step and its two-second pause; Tab would
    # pass over them until both have ended.
    if [ "$kind" = AC_ADJUST_REQ ]; then
      for _ in $(seq 60); do
        [ -z "$(query '.adjust-btn:disabled')" ] && break
        sleep 0.1
      done
    fi
  done
  check "nothing sent twice" [ -z "$(request AC_POWER_REQ 2)$(request AC_MODE_REQ 6)$(request AC_ADJUST_REQ 3)" ]
  end_room
}
keyboard_pass

finish
