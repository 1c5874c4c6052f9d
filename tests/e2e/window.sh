#!/usr/bin/env bash
# The real window and page under Xvfb: shown at 360 x 600 in the middle of the screen once the
# page has loaded, UI events reaching the page, the page rendered, config.json rewritten at start,
# bound methods through the real bridge and the page's Close ending the process with code 0. (The
# window's sizing and position are in shared/client_checks.sh, run by client.sh.)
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
  for _ in $(seq 100); do  # 20 s at most
    out=$(probe '{"method":"probe.events"}')
    grep -q '"register-ack"' <<<"$out" && break
    sleep 0.2
  done
  check "UI events reached the page ($out)" grep -q '"register-ack"' <<<"$out"
fi
text=$(probe '{"method":"probe.text"}')
check "page rendered its content ($(cut -c1-80 <<<"$text"))" grep -q '"ok":true,"result":"[^"]' <<<"$text"
import -window "$id" "$E2E_OUT/window.png"
deviation=$(convert "$E2E_OUT/window.png" -format '%[fx:standard_deviation]' info:)
check "screenshot is not blank (deviation $deviation)" awk "BEGIN{exit !($deviation > 0)}"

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

# Close ends the process with code 0.
echo '{"method":"Close","args":[]}' >&3
wait_exit "$CLIENT_PID"
check "Close ends the process with code 0 (got $RC)" [ "$RC" = 0 ]
check "nothing on standard error" [ ! -s "$dir/err" ]
[ -s "$dir/err" ] && head -5 "$dir/err"
finish
