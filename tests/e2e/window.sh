#!/usr/bin/env bash
# The real window and page under Xvfb: shown at 360 x 600 once the page has loaded, the page
# rendered, config.json rewritten at start, bound methods through the real bridge, resizing
# clamped to the limits with the top-left kept, window position, and Close ending the process
# with code 0.
set -uo pipefail
source "$(dirname "$0")/lib/common.sh"

dir=$(new_install "$PROBE_BIN")
printf '{\n  "serverIP": "127.0.0.1",\n  "serverPort": 8080,\n  "hasHandledStartup": true\n}' >"$dir/config.json"
start_probe "$dir"

id=$(wait_window)
[ -n "$id" ] || { fail "window shown"; cat "$dir/err"; finish; }
read -r x y w h map <<<"$(geometry "$id")"
check "window is 360 x 600 (got ${w} x ${h})" [ "$w" = 360 -a "$h" = 600 ]
check "window is centred on the 1280 x 800 screen (at $x,$y)" [ "$x" = 460 -a "$y" = 100 ]
check "window is viewable" [ "$map" = IsViewable ]

# With central-sim, the page shows a room (the panel is empty until a profile arrives). It starts
# only now, so the page's own resizing for the room cannot race the first size check; the client
# keeps retrying its stored address meanwhile.
SIM=${2:-}
if [ -n "$SIM" ]; then
  scenarios=${SOURCE_DIR:-$(dirname "$0")/../..}/tools/central-sim/scenarios
  "$SIM" --scenario "$scenarios/ac-lights-freshair.json" </dev/null >/tmp/sim.log 2>&1 &
  for _ in $(seq 100); do grep -q '"dir":"in".*CLIENT_REGISTER' /tmp/sim.log && break; sleep 0.1; done
  check "client registered with central-sim" grep -q '"dir":"in".*CLIENT_REGISTER' /tmp/sim.log
  for _ in $(seq 100); do  # 20 s at most
    out=$(probe '{"method":"probe.events"}')
    grep -q '"register-ack"' <<<"$out" && break
    sleep 0.2
  done
  check "UI events reached the page ($out)" grep -q '"register-ack"' <<<"$out"
  # The page draws the room and sizes the window for it (sidebars on both sides: 530, the
  # widest allowed is 480).
  wait_size "$id" 480 600 200
  read -r _ _ w h _ <<<"$(geometry "$id")"
  check "the page sized the window for the room (got $w x $h)" [ "$w" = 480 -a "$h" = 600 ]
fi
text=$(probe '{"method":"probe.text"}')
check "page rendered its content ($(cut -c1-80 <<<"$text"))" grep -q '"ok":true,"result":"[^"]' <<<"$text"
import -window "$id" "$E2E_OUT/window.png"
deviation=$(convert "$E2E_OUT/window.png" -format '%[fx:standard_deviation]' info:)
check "screenshot is not blank (deviation $deviation)" awk "BEGIN{exit !($deviation > 0)}"
# Start from 360 x 600 again.
probe '{"method":"SetWindowSize","args":[360,600]}' >/dev/null
wait_size "$id" 360 600

check "config.json rewritten without the start-up flag" \
  grep -qvz hasHandledStartup "$dir/config.json"
check "config.json keeps the server address" grep -q '"serverIP": "127.0.0.1"' "$dir/config.json"

# Bound methods through the real bridge.
out=$(probe '{"method":"GetVersion","args":[]}')
check "GetVersion round trip ($out)" grep -qF '"ok":true,"result":{"version":"1.0.0","versionCode":10000}' <<<"$out"
out=$(probe '{"method":"SetHasHandledStartup","args":[true]}')
out=$(probe '{"method":"GetHasHandledStartup","args":[]}')
check "GetHasHandledStartup after setting it ($out)" grep -qF '"result":true' <<<"$out"
out=$(probe '{"method":"SetWindowSize","args":["530",600]}')
check "wrong argument type fails ($out)" grep -qF '"ok":false,"result":null,"error":"SetWindowSize: argument 1 must be an integer"' <<<"$out"
out=$(probe '{"method":"NoSuchMethod","args":[]}')
check "unknown method fails ($out)" grep -qF '"error":"unknown method \"NoSuchMethod\""' <<<"$out"
out=$(probe '{"method":"probe.raw","args":["{\"id\":\"raw1\",\"method\":5}","raw1"]}')
check "malformed call settles with an error ($out)" grep -qF '"ok":false' <<<"$out"

# Resizing: clamped per axis, top-left corner kept.
probe '{"method":"SetWindowSize","args":[530,600]}' >/dev/null
wait_size "$id" 480 600
read -r x2 y2 w h _ <<<"$(geometry "$id")"
check "SetWindowSize(530, 600) gives 480 x 600 (got $w x $h)" [ "$w" = 480 -a "$h" = 600 ]
check "top-left kept ($x2,$y2)" [ "$x2" = "$x" -a "$y2" = "$y" ]
probe '{"method":"SetWindowSize","args":[320,70]}' >/dev/null
wait_size "$id" 320 280
read -r _ _ w h _ <<<"$(geometry "$id")"
check "SetWindowSize(320, 70) gives 320 x 280 (got $w x $h)" [ "$w" = 320 -a "$h" = 280 ]
probe '{"method":"SetWindowWidth","args":[360]}' >/dev/null
wait_size "$id" 360 600
read -r _ _ w h _ <<<"$(geometry "$id")"
check "SetWindowWidth(360) gives 360 x 600 (got $w x $h)" [ "$w" = 360 -a "$h" = 600 ]

# The page reads and sets the window position.
out=$(probe '{"method":"runtime.WindowGetPosition","args":[]}')
check "window position read ($out)" grep -qF "\"result\":{\"x\":$x,\"y\":$y}" <<<"$out"
probe '{"method":"runtime.WindowSetPosition","args":[100,50]}' >/dev/null
for _ in $(seq 100); do  # 10 s at most
  read -r x3 y3 _ _ _ <<<"$(geometry "$id")"
  [ "$x3,$y3" = 100,50 ] && break
  sleep 0.1
done
check "window moved to 100,50 (at $x3,$y3)" [ "$x3" = 100 -a "$y3" = 50 ]

# Close ends the process with code 0.
echo '{"method":"Close","args":[]}' >&3
wait_exit "$CLIENT_PID"
check "Close ends the process with code 0 (got $RC)" [ "$RC" = 0 ]
check "nothing on standard error" [ ! -s "$dir/err" ]
[ -s "$dir/err" ] && head -5 "$dir/err"
finish
