#!/usr/bin/env bash
# make run-windows: the Windows client (build-windows/ac-client.exe) under Wine against central-sim,
# with the stand-in WebView2 runtime of the tests (tests/standin: the page in Debian's Chromium),
# all in a private network namespace, as `make run` runs the Linux client. The client starts with an
# empty config.json beside a copy of the .exe, so it finds the simulator by its broadcast.
#
# Always under a private Xvfb: once the client has registered and drawn the room, the page (from
# Chromium) is saved as build-windows/screenshot-page.png, the screen with the Wine window, which
# Wine draws but the stand-in leaves empty, as screenshot-window.png, and the two laid together
# (the page at the window's place) as screenshot.png; then everything is stopped.
# The Makefile builds first; this script only runs what is in build/ and build-windows/.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
WBUILD=$ROOT/build-windows
SIM=$ROOT/build/central-sim
SCENARIO=$ROOT/tools/central-sim/scenarios/ac-lights-freshair.json

for f in "$WBUILD/ac-client.exe" "$WBUILD/standin/EBWebView/x64/EmbeddedBrowserWebView.dll" "$SIM"; do
  [ -e "$f" ] || { echo "run-windows: $f is missing; run 'make run-windows'" >&2; exit 1; }
done

if [ "${AC_E2E_ISOLATED:-}" != 1 ]; then
  # Network, mount and PID namespaces with a private /tmp, Xvfb and D-Bus: tests/e2e/run-isolated.sh.
  exec bash tests/e2e/run-isolated.sh "$ROOT/scripts/run-windows.sh" "$WBUILD/ac-client.exe"
fi

source tests/e2e/lib/common.sh "$WBUILD/ac-client.exe"
source tests/e2e/lib/windows.sh
work=$(mktemp -d /tmp/ac-demo.XXXXXX)
export WINEPREFIX=$work/prefix STANDIN_STATE=$work/standin STANDIN_RUNTIME=$WBUILD/standin
dir=$(new_windows_install "$WBUILD")
echo '{}' >"$dir/config.json"

start_sim "$SIM" "$SCENARIO" "$WBUILD/demo-central-sim.log"
wait_line "$SIM_LOG" '"event":"listening"' 100 || { echo "run-windows: central-sim did not start" >&2; exit 1; }
echo "central-sim: $(grep '"event":"listening"' "$SIM_LOG" | head -1)"

echo "run-windows: making a Wine prefix and starting Chromium (about 30 s)"
bash tests/standin/with-standin.sh "$dir/ac-client.exe" >"$WBUILD/demo-client.log" 2>"$WBUILD/demo-standin.log" &
client=$!
trap 'kill $client 2>/dev/null; stop_sim' EXIT
wait_line "$WBUILD/demo-client.log" '^standin: devtools' 900 || { echo "run-windows: the stand-in did not start" >&2; exit 1; }
grep '^standin: ' "$WBUILD/demo-client.log"
STANDIN_STATE=$(sed -n 's|^standin: state \(.*\)/state.json$|\1|p' "$WBUILD/demo-client.log")

registered=0
wait_line "$SIM_LOG" '"dir":"in".*CLIENT_REGISTER' 600 && registered=1
if [ "$registered" = 1 ]; then
  echo "client registered with central-sim"
  id=$(wait_window 300)
  # The page widens the window to 480 for this room once it has drawn the profile.
  [ -n "$id" ] && wait_size "$id" 480 600 100 || true
  wait_page '.light-sidebar-btn' '.' 50 || true
  page screenshot "$WBUILD/screenshot-page.png" && echo "screenshot: $WBUILD/screenshot-page.png"
  import -window root "$WBUILD/screenshot-window.png" && echo "screenshot: $WBUILD/screenshot-window.png"
  # Where the page would be on Windows: Chromium's picture laid into the Wine window's place.
  if [ -n "$id" ]; then
    read -r x y _ <<<"$(geometry "$id")"
    convert "$WBUILD/screenshot-window.png" "$WBUILD/screenshot-page.png" -geometry "+$x+$y" \
      -composite "$WBUILD/screenshot.png" && echo "screenshot: $WBUILD/screenshot.png"
  fi
else
  echo "run-windows: the client did not register within 60 s (see $WBUILD/demo-client.log)" >&2
fi
echo "logs: $WBUILD/demo-client.log $WBUILD/demo-standin.log $SIM_LOG"
[ "$registered" = 1 ]
