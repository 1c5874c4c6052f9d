#!/usr/bin/env bash
# The tray icon of the real client in an XEmbed tray (trayer; the private session bus has no
# panel watcher): it appears, a click brings the unmapped window back, nothing happens in hide
# mode, and Close takes the icon away before the process ends with code 0.
set -uo pipefail
source "$(dirname "$0")/lib/common.sh"

trayer --edge top --align left --widthtype request --height 32 --SetDockType false \
  --SetPartialStrut false --transparent false --expand true >/tmp/trayer.log 2>&1 &
for _ in $(seq 100); do
  [ -n "$(xdotool search --onlyvisible --class trayer 2>/dev/null)" ] && break
  sleep 0.1
done

dir=$(new_install "$PROBE_BIN")
printf '{\n  "serverIP": "127.0.0.1",\n  "serverPort": 8080,\n  "hasHandledStartup": true\n}' >"$dir/config.json"
start_probe "$dir"

# The icon's window carries the same title as the main window; it is the small one.
titled() { # small|large
  local w
  for w in $(xdotool search --onlyvisible --name '^遥控器$' 2>/dev/null); do
    read -r _ _ width _ _ <<<"$(geometry "$w")"
    if [ "$1" = small ] && [ "$width" -le 64 ]; then echo "$w"; return; fi
    if [ "$1" = large ] && [ "$width" -gt 64 ]; then echo "$w"; return; fi
  done
}
wait_titled() { # small|large
  local w
  for _ in $(seq 150); do
    w=$(titled "$1")
    if [ -n "$w" ]; then echo "$w"; return; fi
    sleep 0.1
  done
}
icon_window() { titled small; }
id=$(wait_titled large)
[ -n "$id" ] || { fail "window shown"; cat "$dir/err"; finish; }
icon=$(wait_titled small)
[ -n "$icon" ] || { fail "tray icon shown"; cat "$dir/err"; finish; }
pass "tray icon shown"
read -r ix iy iw ih _ <<<"$(geometry "$icon")"
import -window root -crop 200x40+0+0 "$E2E_OUT/tray-xembed.png"
deviation=$(convert "$E2E_OUT/tray-xembed.png" -format '%[fx:standard_deviation]' info:)
check "tray screenshot is not blank (deviation $deviation)" awk "BEGIN{exit !($deviation > 0)}"

click_icon() { xdotool mousemove $((ix + iw / 2)) $((iy + ih / 2)) click 1; }
viewable() { [ "$(geometry "$id" | awk '{print $5}')" = IsViewable ]; }
wait_viewable() { for _ in $(seq 50); do viewable && return 0; sleep 0.1; done; return 1; }

xdotool windowunmap --sync "$id"
check "window unmapped" sh -c "! [ \"\$(xwininfo -id $id | grep -c IsViewable)\" -gt 0 ]"
click_icon
check "a click on the icon shows the window" wait_viewable

probe '{"method":"SetHideMode","args":[true]}' >/dev/null
xdotool windowunmap --sync "$id"
click_icon
xdotool click --repeat 2 --delay 60 1
sleep 1
check "in hide mode a click leaves the window hidden" sh -c "! [ \"\$(xwininfo -id $id | grep -c IsViewable)\" -gt 0 ]"
probe '{"method":"SetHideMode","args":[false]}' >/dev/null
xdotool mousemove $((ix + iw / 2)) $((iy + ih / 2)) click --repeat 2 --delay 60 1
check "a double click shows it again" wait_viewable

# Close must take the icon away itself: once the process has gone, the X server removes its
# windows anyway. strace holds the client at its exit (exit_group, past every clean-up of its own,
# its connection to the display still open) while the tray is looked at.
strace -p "$CLIENT_PID" -e trace=exit_group -e inject=exit_group:delay_enter=60000000 \
  -o /tmp/exit.trace 2>/tmp/strace.err &
strace_pid=$!
check "strace holds the client's exit" wait_line /tmp/strace.err attached 100
probe '{"method":"Close","args":[]}' >/dev/null
if check "the client reached its exit" wait_line /tmp/exit.trace '^exit_group' 300; then
  kill -0 "$CLIENT_PID" && left=$(icon_window)
  check "no icon left in the tray while the client still runs${left:+ (window $left)}" [ -z "$left" ]
fi
kill "$strace_pid" 2>/dev/null
wait "$strace_pid" 2>/dev/null
wait_exit "$CLIENT_PID"
check "Close ends the client with code 0 (got $RC)" [ "$RC" = 0 ]
finish
