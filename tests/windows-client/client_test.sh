#!/usr/bin/env bash
# bash tests/windows-client/client_test.sh <build-windows> <central-sim>
#
# The whole Windows client under Wine, against the stand-in WebView2 runtime (tests/standin: the
# real loader, the page in a real Chromium) and central-sim. The behaviours both platforms share
# run from one body (tests/e2e/shared/client_checks.sh: registration, a push, a click and a refusal,
# size and position, second starts and hide mode, three renderer ends, WM_CLOSE and the close
# button) over this platform's driver (tests/e2e/lib/driver_windows.sh: one DevTools connection to
# the stand-in). Here besides: discovery's datagrams and where they went, config.json written, the
# web view's settings and background, the page kept on its origin and going back after a reload
# cancelled, the focus after the window is activated again and the web view hidden while it is
# minimised (tests/standin/window_tool.exe), the browser process ended (the new web view
# transparent from its first frame), the page's size and position at 144 DPI, under a zh_CN locale
# (code page 936) the system's messages of a refused and a reset connection logged as readable
# UTF-8; then the runtime's other failures: GPU and utility exits, an unresponsive renderer, a
# logoff during which the runtime ends, a web view that cannot be made again at once. Pictures of
# the page and of the window are left in $E2E_OUT (build-windows/e2e).
#
# Runs inside scripts/test-windows.sh's namespace (its LAN address and host name), in a Wine prefix
# of its own: it changes the prefix's DPI.
set -uo pipefail
[ -n "${AC_TEST_LAN:-}" ] || {
  echo "client_test.sh: run it through scripts/test-windows.sh build-windows -R windows.client" >&2
  exit 2
}

here=$(dirname "$(realpath "$0")")
build=$(realpath "$1")
SIM=$(realpath "$2")
source "$here/../e2e/lib/common.sh" "$build/ac-client.exe"
source "$here/../e2e/lib/windows.sh"
source "$here/../e2e/lib/driver_windows.sh"
source "$here/../e2e/shared/client_checks.sh"
BUILD=$build
export STANDIN_RUNTIME=$build/standin
work=$(mktemp -d /tmp/wclient.XXXXXX)
export WINEPREFIX=$work/prefix
E2E_OUT=${E2E_OUT:-$build/e2e}
mkdir -p "$E2E_OUT"
scenarios=$here/../../tools/central-sim/scenarios

stop_client() {
  [ -n "${CLIENT_PID:-}" ] || return 0
  kill -9 "$CLIENT_PID" 2>/dev/null
  wait "$CLIENT_PID" 2>/dev/null
  CLIENT_PID=
}
# After a failed check the client's and the stand-in's own words are kept beside the pictures.
keep_logs() {
  [ "$failures" -gt 0 ] || return 0
  [ -z "${dir:-}" ] || for f in out err out.96dpi err.96dpi out.144dpi err.144dpi out.zh err.zh; do
    [ ! -f "$dir/$f" ] || cp "$dir/$f" "$E2E_OUT/windows-client.$f"
  done
  cp "$work/standin/harness.out" "$work/standin/state.json" "$E2E_OUT/" 2>/dev/null
  echo "logs kept in $E2E_OUT"
}
trap 'keep_logs; stop_client; stop_sim; stop_page_session; stop_standin; "$WINESERVER" -k 2>/dev/null; rm -rf "$work"' EXIT

# A client run's logs, kept under the run's name before the next run writes its own.
keep_run() { mv "$dir/out" "$dir/out.$1"; mv "$dir/err" "$dir/err.$1"; }

closed_recorded() { [ "$(view_state .closed)" = true ]; }

ensure_prefix || { fail "a Wine prefix made"; finish; }
/usr/lib/wine/wineserver -p 2>/dev/null  # one server for the whole run
start_standin "$work/standin" || { fail "the stand-in's Chromium started"; finish; }
start_page_session

# ---- 96 DPI, a room with lights, found by discovery ----
echo "--- discovery and registration (96 DPI)"
set_dpi 96
start_sim_on_port ac-lights-freshair.json windows-sim.log --udp-port 0
/usr/bin/python3 "$here/../e2e/lib/discovery_peer.py" "$port" "$work/discovery.log" 120 &
peer_pid=$!
dir=$(drv_install)
echo '{}' >"$dir/config.json"
drv_start "$dir"
# Bounds far above what a loaded machine has taken (13-14 s); the figures are printed.
shared_registered '.light-sidebar-btn' 480 600 || { tail -5 "$dir/out" "$dir/err"; finish; }
id=$WIN
lan=$DRV_LAN
kill "$peer_pid" 2>/dev/null
wait "$peer_pid" 2>/dev/null
sent_to=$(jq -r 'select(.text == "{\"type\":\"DISCOVER\",\"version\":\"1.0\"}") | .to' "$work/discovery.log" | sort -u | tr '\n' ' ')
want_to=$(printf '%s\n' 127.0.0.1 "$lan" 255.255.255.255 "${lan%.*}.255" | sort | tr '\n' ' ')
check "discovery's exact datagram to each of its four destinations ($sent_to)" [ "$sent_to" = "$want_to" ]
check "no other datagram" [ -z "$(jq -r 'select(.text != "{\"type\":\"DISCOVER\",\"version\":\"1.0\"}")' "$work/discovery.log")" ]
check "config.json holds the address found" wait_line "$dir/config.json" "\"serverPort\": $port" 50
check "and the controller's address" grep -q '"serverIP": "127.0.0.1"' "$dir/config.json"
check "the web view fills it" [ "$(view_state .bounds)" = "[0,0,480,600]" ]
check "its background is transparent" [ "$(view_state .background)" = "[0,0,0,0]" ]
check "from the controller's first frame" [ "$(view_state .firstBackground)" = "[0,0,0,0]" ]
check "the page's engine settings are the client's" [ "$(view_state .settings | jq -c 'to_entries | map(select(.value)) | map(.key)')" = '["IsWebMessageEnabled"]' ]
page screenshot "$E2E_OUT/windows-page-ac-lights-freshair.png"
import -window "$id" "$E2E_OUT/windows-window-ac-lights-freshair.png"

echo "--- pushes and clicks"
shared_push_and_click

echo "--- the page stays on its own origin"
record_is() { [ "$(jq -c ".views[-1]$1" "$STANDIN_STATE/state.json")" = "$2" ]; }
page eval "location.href = 'https://example.com/'; 1" >/dev/null
check "a navigation elsewhere is cancelled" eventually 25 record_is .cancelled 1
check "and the room stays" wait_page '.light-sidebar-btn' '.'
page eval "window.open('https://example.com/x'); 1" >/dev/null
check "window.open is handled without a window" \
  eventually 25 record_is .newWindows '[{"uri":"https://example.com/x","handled":true}]'

echo "--- going back after a reload is cancelled"
# The page at the restored address, after the start address in its history: the client reloads to
# it after an end of the page's renderer; the page goes there itself here, in the same document
# history. A mouse's back button would then load the start address, without the mark.
restored='https://ac-client.localhost/index.html?restored=1'
page eval "location.href = '$restored'; 1" >/dev/null
at_restored() { [ "$(page eval location.href 2>/dev/null)" = "\"$restored\"" ]; }
check "the page is at the restored address" eventually 25 at_restored
check "with the room" wait_page '.light-sidebar-btn' '.'
cancelled=$(view_state .cancelled)
focus=$(drv_raises)
page eval "history.back(); 1" >/dev/null
check "going back is cancelled" eventually 25 record_is .cancelled $((cancelled + 1))
check "the page stays at the restored address" at_restored
check "the window was not shown again ($focus -> $(view_state .focus))" [ "$(view_state .focus)" = "$focus" ]

echo "--- the window's size and position from the page (96 DPI)"
shared_size_and_position

echo "--- a second start; hide mode"
shared_second_start

echo "--- the focus comes back when the window is activated again"
# Another window takes the activation and gives it back, as Alt+Tab does: the panel must move the
# focus into the web view, or Tab and Enter do nothing until a click.
window_tool() { "$WINE" "$STANDIN_RUNTIME/window_tool.exe" "$@" 2>/dev/null | tr -d '\r'; }
focus=$(view_state .focus)
check "another window is activated, then the panel again" [ "$(window_tool activate-away 遥控器)" = ok ]
focus_moved() { [ "$(view_state .focus)" -gt "$focus" ]; }
check "and the panel moves the focus into the web view" eventually 25 focus_moved
# Windows hands the focus straight to the web view's own window then, and the panel hears of its
# activation only; Wine adds a WM_SETFOCUS, so that case is played by the message alone.
focus=$(view_state .focus)
check "the activation alone is sent" [ "$(window_tool activated 遥控器)" = ok ]
check "and the panel moves the focus into the web view without a WM_SETFOCUS" eventually 25 focus_moved

echo "--- minimised, the web view is hidden"
# So that the runtime throttles a page nobody sees; shown again with the window.
check "the window is minimised" [ "$(window_tool minimise 遥控器)" = ok ]
check "and its web view is told it is hidden" eventually 25 record_is .visible false
check "the window is restored" [ "$(window_tool restore 遥控器)" = ok ]
check "and its web view is visible again" eventually 25 record_is .visible true
check "at its size ($(size_of "$id"))" wait_size "$id" 400 500 50

echo "--- the page's renderer ends three times"
registrations=$(sim_count CLIENT_REGISTER)
shared_renderer_ends

echo "--- Chromium itself ends"
old_browser=$(jq -r .browserPid "$STANDIN_STATE/state.json")
t0=$(date +%s%N)
kill -9 "$old_browser"
check "logged as a browser process exit" wait_line "$dir/out" '网页进程已结束（浏览器进程退出，' 100
check "the web view is made again and the room comes back" wait_page '.light-sidebar-btn' '.' 300
echo "  back $((($(date +%s%N) - t0) / 1000000)) ms after the end (a new Chromium included)"
check "no new registration after it ($(sim_count CLIENT_REGISTER))" [ "$(sim_count CLIENT_REGISTER)" = "$registrations" ]
check "the new web view was transparent from its first frame, with no white flash" \
  [ "$(view_state .firstBackground)" = "[0,0,0,0]" ]

echo "--- WM_CLOSE quits"
shared_quit WM_CLOSE
check "the web view was closed" eventually 50 closed_recorded
# Every page of this run is gone, so each notice they showed is in the stand-in's record: those of
# the restored pages and of the web view made again.
shared_announced_once
stop_sim
# The next run writes its own; each run's are read at the end.
keep_run 96dpi

# ---- 144 DPI, a room with a light it may not switch, from the stored address ----
echo "--- 144 DPI"
set_dpi 144
start_sim_on_port light-only-4.json windows-sim-144.log
printf '{\n  "serverIP": "127.0.0.1",\n  "serverPort": %s\n}' "$port" >"$dir/config.json"
drv_start "$dir"
# The room's 280 x 390 is 420 x 585 pixels.
shared_shown '.lp-card' 420 585 || finish
id=$WIN
page_size() { [ "$(page eval 'innerWidth + "x" + innerHeight')" = "\"$1\"" ]; }
check "144 DPI: the page is 280 x 390 CSS pixels" eventually 25 page_size 280x390
native_call runtime.WindowSetPosition '[100,60]' >/dev/null
check "144 DPI: WindowSetPosition 100,60 puts it at 150,90 pixels" eventually 50 at_place "$id" 150,90 ||
  echo "  at $(geometry "$id")"
page screenshot "$E2E_OUT/windows-page-light-only-4-144dpi.png"
import -window "$id" "$E2E_OUT/windows-window-light-only-4-144dpi.png"
# The notice stays 3 s; the stand-in records it as it comes, so a slow probe cannot miss it.
shared_refusal
shared_close_button
check "the close button: the web view was closed" eventually 50 closed_recorded
stop_sim
set_dpi 96
keep_run 144dpi

# ---- a Chinese Windows (code page 936): the system's own messages reach the log as UTF-8 ----
echo "--- zh_CN: a refused and a reset connection's system messages"
start_sim_on_port ac-only.json windows-sim-zh.log
stop_sim  # its port now refuses
printf '{\n  "serverIP": "127.0.0.1",\n  "serverPort": %s\n}' "$port" >"$dir/config.json"
# Wine takes its code page from LC_ALL (the host has no zh_CN locale of its own for LANG to name).
LC_ALL=zh_CN.UTF-8 LANG=zh_CN.UTF-8 start_windows_client "$dir"
check "zh_CN: the refused connection is logged" wait_line "$dir/out" 'WebSocket 连接失败' 300
start_sim "$SIM" "$scenarios/ac-only.json" "$E2E_OUT/windows-sim-zh.log" --ws-port "$port"
check "zh_CN: registered once the port listens" wait_line "$SIM_LOG" '"dir":"in".*CLIENT_REGISTER' 300
sim_cmd reset
check "zh_CN: the reset connection is logged" wait_line "$dir/out" '读取错误' 100
# A message in Chinese after the line's own words: the system's text, decoded.
chinese_after() { LC_ALL=C.UTF-8 grep -m1 "$1" "$dir/out" | LC_ALL=C.UTF-8 grep -qP "$1: .*[\x{4e00}-\x{9fff}]"; }
check "zh_CN: the refusal's reason is Chinese text ($(grep -m1 'WebSocket 连接失败' "$dir/out"))" chinese_after 'WebSocket 连接失败'
check "zh_CN: the reset's reason is Chinese text ($(grep -m1 '读取错误' "$dir/out"))" chinese_after '读取错误'
check "zh_CN: no log line holds an escaped byte" bash -c '! grep -F "\\x" "$1"' _ "$dir/out"
close_windows_client
wait_exit "$CLIENT_PID" 150
CLIENT_PID=
stop_sim
keep_run zh

# ---- the runtime's other failures, with a client of their own: the ends above set no pauses ----
echo "--- the runtime's own processes"
start_sim_on_port ac-lights-freshair.json windows-sim-failures.log
printf '{\n  "serverIP": "127.0.0.1",\n  "serverPort": %s\n}' "$port" >"$dir/config.json"
start_windows_client "$dir"
check "failures: the window is shown" [ -n "$(wait_window 300)" ]
check "failures: the room is shown" wait_page '.light-sidebar-btn' '.' 100
views() { jq '.views | length' "$STANDIN_STATE/state.json"; }
state_of() { jq -c "$1" "$STANDIN_STATE/state.json"; }
more_views() { [ "$(views)" -gt "$1" ]; }
# A call through the client's window thread: what an event before it set off has begun by its answer.
round_trip() { native_call runtime.WindowGetPosition | grep -q '"ok":true'; }
n=$(views)
standin_control '{"op":"processFailed","process":"utility"}' >/dev/null
check "a utility process's exit is logged with what the runtime says" wait_line "$dir/out" \
  'level=warning msg="WebView2 进程已退出（工具进程退出，原因：意外，退出码：1，进程：Audio Service），由运行时自行恢复"' 100
standin_control '{"op":"processFailed","process":"gpu"}' >/dev/null
check "a GPU process's exit is logged" wait_line "$dir/out" \
  'level=warning msg="WebView2 进程已退出（GPU 进程退出，原因：崩溃，退出码：0xC0000005），由运行时自行恢复"' 100
round_trip
check "and leaves the web view as it is ($(views) views)" [ "$(views)" = "$n" ]
check "(none closed)" [ "$(view_state .closed)" = false ]
t0=$(date +%s%N)
standin_control '{"op":"processFailed","process":"gpu"}' >/dev/null
check "a second GPU exit within the minute is logged" wait_line "$dir/out" \
  'level=warning msg="GPU 进程再次退出（GPU 进程退出，原因：崩溃，退出码：0xC0000005），重新载入页面"' 100
check "and the web view is made again" eventually 100 more_views "$n"
check "the room comes back" wait_page '.light-sidebar-btn' '.' 100
echo "  back $((($(date +%s%N) - t0) / 1000000)) ms after the second exit"

echo "--- an unresponsive renderer"
n=$(views)
t0=$(date +%s%N)
page busy 20
check "a run of reports for 15 s makes the web view again" wait_line "$dir/out" \
  'level=warning msg="网页进程持续无响应（渲染进程无响应，原因：无响应，退出码：259），([0-9]+ 秒后)?重新载入页面"' 300
echo "  made again $((($(date +%s%N) - t0) / 1000000)) ms after the page was made busy"
check "(a new web view)" eventually 100 more_views "$n"
check "the room comes back" wait_page '.light-sidebar-btn' '.' 150
# The new page's completed navigation started the count again.
n=$(views)
navigations=$(view_state '.navigations | length')
unresponsive='level=warning msg="网页进程无响应（渲染进程无响应，原因：无响应，退出码：259），等待其恢复"'
reports=$(grep -c "$unresponsive" "$dir/out")
more_reports() { [ "$(grep -c "$unresponsive" "$dir/out")" -gt "$reports" ]; }
# Every reload and every web view made again is logged so, at once or with its pause.
reloads=$(grep -c '重新载入页面' "$dir/out")
page busy 3
check "a short run of reports is logged as unresponsive, not as ended" eventually 50 more_reports
check "the page answers again" eventually 50 round_trip
check "no reload ($(view_state '.navigations | length') navigations)" \
  [ "$(view_state '.navigations | length')" = "$navigations" ]
check "and none to come" [ "$(grep -c '重新载入页面' "$dir/out")" = "$reloads" ]
check "and no web view made again" [ "$(views)" = "$n" ]
check "nothing is said to have ended" bash -c '! grep -q "已结束（渲染进程无响应" "$1"' _ "$dir/out"

echo "--- a logoff during which the runtime's processes end"
answers() { [ "$(state_of '[.session[] | select(.message == "query")] | map(.answer)')" = "$1" ]; }
standin_control '{"op":"session","message":"query"}' >/dev/null
check "WM_QUERYENDSESSION is answered TRUE" eventually 50 answers '[1]'
n=$(views)
environments=$(state_of .environments)
kill -9 "$(state_of .browserPid)"
check "a browser exit meanwhile is noted only" wait_line "$dir/out" \
  'level=warning msg="网页进程已结束（浏览器进程退出，原因：被结束，退出码：1），会话可能正在结束，暂不载入页面"' 100
standin_control '{"op":"session","message":"query"}' >/dev/null  # its answer comes after the end's own calls
check "(the second query answered)" eventually 50 answers '[1,1]'
check "nothing is made again while the session may end ($(state_of .environments) environments)" \
  [ "$(state_of .environments)" = "$environments" ]
check "and no start-up failure is logged" bash -c '! grep -q 窗口程序启动失败 "$1"' _ "$dir/out"
standin_control '{"op":"session","message":"end","ends":false}' >/dev/null
check "a logoff called off makes the web view again" wait_line "$dir/out" \
  'level=warning msg="会话结束已取消，重新创建网页视图"' 100
check "(a new web view)" eventually 100 more_views "$n"
check "the room comes back" wait_page '.light-sidebar-btn' '.' 300

echo "--- a web view that cannot be made again at once"
standin_control '{"op":"failNext","what":"environment"}' >/dev/null
standin_control '{"op":"failNext","what":"controller"}' >/dev/null
n=$(views)
t0=$(date +%s%N)
kill -9 "$(state_of .browserPid)"
check "a failed environment is logged and tried again" wait_line "$dir/out" \
  'level=warning msg="网页视图未能重新创建（无法启动 WebView2 运行时: 0x80070002[^）]*），[0-9]+ 秒后重新载入页面"' 300
check "then a failed controller" wait_line "$dir/out" \
  'level=warning msg="网页视图未能重新创建（无法创建 WebView2 控件: 0x80004004[^）]*），[0-9]+ 秒后重新载入页面"' 300
check "the third try brings the room back" wait_page '.light-sidebar-btn' '.' 300
echo "  back $((($(date +%s%N) - t0) / 1000000)) ms after the end"
check "the client still runs" kill -0 "$CLIENT_PID"
check "and logged no start-up failure" bash -c '! grep -q 窗口程序启动失败 "$1"' _ "$dir/out"
close_windows_client
wait_exit "$CLIENT_PID" 150
check "failures: WM_CLOSE, exit code 0 (got $RC)" [ "$RC" = 0 ]
CLIENT_PID=
stop_sim

echo "--- the stand-in's own record"
nis=$(jq -r '.notImplemented | unique | join(", ")' "$STANDIN_STATE/state.json")
check "the client calls no method the stand-in lacks ($nis)" [ -z "$nis" ]
# Every run's own lines: the first holds the renderer's and the browser's recoveries.
on_window_thread() {
  local err
  for err in "$dir/err.96dpi" "$dir/err.144dpi" "$dir/err.zh" "$dir/err"; do
    [ -f "$err" ] && ! grep -q RPC_E_WRONG_THREAD "$err" || return 1
  done
}
check "every call came on the window's thread, in each of the four runs" on_window_thread
finish
