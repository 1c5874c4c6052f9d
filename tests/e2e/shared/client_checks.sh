# The client's behaviours that both platforms share, written once (sourced). Each function runs a
# group of checks against a platform's driver (tests/e2e/lib/driver_linux.sh, driver_windows.sh),
# which gives these verbs:
#
#   drv_install                a fresh folder for a client; prints it
#   drv_start <dir>            starts the client there; sets CLIENT_PID, CLIENT_LOG, START_NS
#   drv_window                 waits for its window; prints the X window's id (empty if none)
#   drv_query <selector>       the page's elements: "<class>|<text>|x y w h", one a line
#   drv_call <method> [args]   a bound method called from the page; prints the reply's JSON
#   drv_click <name>           a click on the button a screen reader names so
#   drv_notices                every notice the client's pages have shown since the start
#   drv_end_renderer <n>       ends the page's renderer (the n-th end of the run)
#   drv_raises                 how many times the window has been shown or raised so far, once
#                              every show under way has come in (a baseline)
#   drv_raises_now             that count as it stands (quick, to wait on)
#   drv_second_start           a second client started beside the first, from DRV_SECOND (its
#                              install, whose config.json says the start-up was handled); sets RC
#   drv_close                  asks the client to close, as the system does
#   DRV_LAN                    the address the client registers with
#   DRV_END_REASON             how the client logs drv_end_renderer's ends
#
# The platform's script starts central-sim (SIM_LOG, sim_cmd from lib/common.sh), calls these in
# order and puts its own checks between them. Every check waits for its condition, bounded.

sim_requests() { jq -r 'select(.dir == "in" and .via == "ws") | .text' "$SIM_LOG" | grep -F "\"cmd\":\"$1\""; }
sim_count() { sim_requests "$1" | wc -l; }
ms_since() { echo $((($(date +%s%N) - $1) / 1000000)); }
# The page's answer to a selector matches an extended regex, waited for (0.2 s a try).
page_shows() { eventually "${3:-50}" _page_shows "$1" "$2"; }
_page_shows() { drv_query "$1" 2>/dev/null | grep -qE "$2"; }
noticed() { drv_notices | grep -qxF "$1"; }
raised_above() { [ "$(drv_raises_now)" -gt "$1" ]; }

# Registration's exact bytes, with the run's identity; then the window and the room in it.
shared_registered() { # room-selector width height
  check "registered with central-sim" wait_line "$SIM_LOG" '"dir":"in".*CLIENT_REGISTER' 1200
  echo "  registered $(ms_since "$START_NS") ms after the start"
  local no=${DRV_LAN##*.} got want
  want="{\"clientId\":\"PC-$no\",\"cmd\":\"CLIENT_REGISTER\",\"computerName\":\"$(hostname)\",\"ip\":\"$DRV_LAN\",\"machineNo\":\"$no\"}"
  got=$(sim_requests CLIENT_REGISTER | head -1)
  check "registration's exact bytes ($got)" [ "$got" = "$want" ]
  shared_shown "$@"
}

# The window shown at the room's size, with the room drawn. Sets WIN.
shared_shown() { # room-selector width height
  WIN=$(drv_window)
  check "the window is shown" [ -n "$WIN" ] || return 1
  echo "  shown $(ms_since "$START_NS") ms after the start"
  check "the room is shown on the page" page_shows "$1" '.' 100
  check "the window is the room's size, $2 x $3" wait_size "$WIN" "$2" "$3" 100 ||
    echo "  is $(size_of "$WIN")"
}

# In the room with lights: a push relights a button; a click by name sends the exact request,
# once, and its acknowledgement darkens the button.
shared_push_and_click() {
  sim_cmd 'light light.b12_strip on'
  check "a push is shown: the second light is on" \
    page_shows '.light-sidebar-btn:nth-of-type(2)' '^light-sidebar-btn active\|'
  local before req
  before=$(sim_count LIGHT_CONTROL_REQ)
  drv_click 主灯
  wait_line "$SIM_LOG" '"dir":"in".*LIGHT_CONTROL_REQ' 50
  req=$(sim_requests LIGHT_CONTROL_REQ | tail -1)
  check "a click on 主灯 sends the exact request ($req)" grep -qxE \
    '\{"cmd":"LIGHT_CONTROL_REQ","requestId":"[0-9]{14}\.[0-9]{3}","entityId":"light\.b12_main","action":"turn_off"\}' <<<"$req"
  check "one request for one click" [ "$(sim_count LIGHT_CONTROL_REQ)" = $((before + 1)) ]
  check "its acknowledgement turns the light off" \
    page_shows '.light-sidebar-btn:nth-of-type(1)' '^light-sidebar-btn\|'
}

# A light this computer may not switch: a click shows the notice and sends nothing.
shared_refusal() {
  local before
  before=$(sim_count LIGHT_CONTROL_REQ)
  drv_click 氛围灯
  check "a click on a light it may not switch shows the notice" eventually 25 noticed 无权操作此灯光
  check "and sends nothing" [ "$(sim_count LIGHT_CONTROL_REQ)" = "$before" ]
}

# The page sizes the window (clamped to the limits per axis, the top-left corner kept) and reads
# and sets its position. Ends at 400 x 500 at 100,60.
shared_size_and_position() {
  local x y row method args w h pos
  read -r x y _ <<<"$(geometry "$WIN")"
  for row in 'SetWindowSize [530,600] 480 600' 'SetWindowSize [320,70] 320 280' \
    'SetWindowWidth [360] 360 600' 'SetWindowSize [400,500] 400 500'; do
    read -r method args w h <<<"$row"
    drv_call "$method" "$args" >/dev/null
    check "$method $args gives $w x $h" wait_size "$WIN" "$w" "$h" 100 || echo "  is $(size_of "$WIN")"
    check "  the top-left corner kept at $x,$y" at_place "$WIN" "$x,$y"
  done
  pos=$(drv_call runtime.WindowGetPosition | jq -c .result)
  check "WindowGetPosition reads $x,$y ($pos)" [ "$pos" = "{\"x\":$x,\"y\":$y}" ]
  drv_call runtime.WindowSetPosition '[100,60]' >/dev/null
  check "WindowSetPosition 100,60 puts it at 100,60" eventually 50 at_place "$WIN" 100,60 ||
    echo "  at $(geometry "$WIN")"
  pos=$(drv_call runtime.WindowGetPosition | jq -c .result)
  check "WindowGetPosition says so ($pos)" [ "$pos" = '{"x":100,"y":60}' ]
}

# A second start exits with code 0, quietly, touching no configuration, and shows the first's
# window again; in hide mode it shows
# nothing (watched for 3 s: a show takes well under that) and the window is not said hidden; with
# hide mode off again, the next one shows it.
shared_second_start() {
  local n t0 out
  n=$(drv_raises)
  t0=$(date +%s%N)
  drv_second_start
  check "a second start exits with code 0 (got $RC, after $(ms_since "$t0") ms)" [ "$RC" = 0 ]
  check "and logs nothing ($(head -c 160 "$DRV_SECOND/out"))" [ ! -s "$DRV_SECOND/out" ]
  check "and leaves its config.json alone" grep -q hasHandledStartup "$DRV_SECOND/config.json"
  t0=$(date +%s%N)
  check "the first shows its window again" eventually 150 raised_above "$n"
  echo "  shown $(ms_since "$t0") ms after the second start ended"
  drv_call SetHideMode '[true]' >/dev/null
  n=$(drv_raises)
  drv_second_start
  check "in hide mode a second start exits with code 0 (got $RC)" [ "$RC" = 0 ]
  check "and shows nothing" not eventually 15 raised_above "$n"
  out=$(drv_call IsWindowHidden)
  check "IsWindowHidden is still false ($out)" [ "$(jq -c .result <<<"$out")" = false ]
  drv_call SetHideMode '[false]' >/dev/null
  n=$(drv_raises)
  drv_second_start
  check "hide mode off: a second start shows it again" eventually 150 raised_above "$n"
}

# The renderer ends three times (in the room with lights, its second light on): each end is logged
# with its pause (none, 1 s, 2 s) and the same room comes back, with the light's state, without a
# new registration and without the window shown again.
shared_renderer_ends() {
  local regs raises n t0 pause
  regs=$(sim_count CLIENT_REGISTER)
  raises=$(drv_raises)
  for n in 1 2 3; do
    pause=$(case $n in 2) echo '1 秒后' ;; 3) echo '2 秒后' ;; esac)
    t0=$(date +%s%N)
    drv_end_renderer "$n"
    check "end $n: logged with its pause" wait_line "$CLIENT_LOG" \
      "level=warning msg=\"网页进程已结束（$DRV_END_REASON），${pause}重新载入页面\"" 100
    check "end $n: the same room comes back" page_shows '.light-sidebar-btn' '.' 100
    echo "  back $(ms_since "$t0") ms after the end"
  done
  check "the light's state came back with the page" \
    page_shows '.light-sidebar-btn:nth-of-type(2)' '^light-sidebar-btn active\|'
  check "no new registration ($(sim_count CLIENT_REGISTER))" [ "$(sim_count CLIENT_REGISTER)" = "$regs" ]
  check "the window was not shown again" [ "$(drv_raises)" = "$raises" ]
}

# The connection was announced once in the whole run, by none of the pages that came back.
shared_announced_once() {
  local n
  n=$(drv_notices | grep -cxF 系统已连接)
  check "the connection was announced once, not again by a page that came back ($n)" [ "$n" = 1 ]
}

# Asked to close, the client ends with code 0.
shared_quit() { # how (for the check's words)
  local t0
  t0=$(date +%s%N)
  drv_close
  wait_exit "$CLIENT_PID" 150
  check "$1: exit code 0 (got $RC)" [ "$RC" = 0 ]
  echo "  ended $(ms_since "$t0") ms after the request"
  CLIENT_PID=
}

# The page's close button ends the client with code 0.
shared_close_button() {
  drv_click 关闭
  wait_exit "$CLIENT_PID" 150
  check "the close button: exit code 0 (got $RC)" [ "$RC" = 0 ]
  CLIENT_PID=
}
