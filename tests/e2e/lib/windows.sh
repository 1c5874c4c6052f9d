# The Windows client under Wine with the stand-in WebView2 runtime (tests/standin), for the
# end-to-end scripts. Sourced after common.sh, inside a namespace of the run's own (run-isolated.sh
# or scripts/test-windows.sh), with Xvfb on DISPLAY. The page runs in the stand-in's Chromium and
# is driven through its DevTools endpoint; the window is Wine's, on the X server.
#
# Needs: STANDIN_RUNTIME (the folder holding EBWebView/x64/EmbeddedBrowserWebView.dll) and
# WINEPREFIX (made here when it is not ready).

STANDIN_SOURCE=$(realpath "$(dirname "${BASH_SOURCE[0]}")/../../standin")
WINE=${AC_WINE:-/usr/lib/wine/wine64}
WINESERVER=$(dirname "$WINE")/wineserver
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

source "$(dirname "${BASH_SOURCE[0]}")/../../windows/prefix.sh"
# A Wine prefix of the run's own, made once.
ensure_prefix() { make_prefix; }

# The screen's scale for the programs started after this: 96 (100 %) or 144 (150 %).
set_dpi() { # dpi
  "$WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
}

windows_path() { local p=${1//\//\\}; echo "Z:$p"; }

# Starts the harness with its state in a folder; sets STANDIN_PID, STANDIN_PORT, STANDIN_CONTROL,
# DEVTOOLS and STANDIN_STATE. False when Chromium or the link did not come up within 30 s.
start_standin() { # state-folder
  STANDIN_STATE=$1
  mkdir -p "$STANDIN_STATE"
  node "$STANDIN_SOURCE/harness.mjs" "$STANDIN_STATE" >"$STANDIN_STATE/harness.out" 2>&1 &
  STANDIN_PID=$!
  wait_line "$STANDIN_STATE/harness.out" '^standin: devtools ' 300 || {
    cat "$STANDIN_STATE/harness.out"
    return 1
  }
  STANDIN_PORT=$(sed -n 's/^standin: link 127\.0\.0\.1://p' "$STANDIN_STATE/harness.out")
  STANDIN_CONTROL=$(sed -n 's/^standin: control 127\.0\.0\.1://p' "$STANDIN_STATE/harness.out")
  DEVTOOLS=$(sed -n 's/^standin: devtools //p' "$STANDIN_STATE/harness.out" | tail -1)
}

# A request to the harness's control port (tests/standin/harness.mjs lists them); prints its
# answer, false when it is not {"ok":true,...} within 10 s.
standin_control() { # json
  local fd answer
  exec {fd}<>"/dev/tcp/127.0.0.1/$STANDIN_CONTROL" || return 1
  printf '%s\n' "$1" >&"$fd"
  read -r -t 10 answer <&"$fd"
  exec {fd}>&-
  echo "$answer"
  [ "$(jq -r .ok <<<"$answer" 2>/dev/null)" = true ]
}

stop_standin() {
  [ -n "${STANDIN_PID:-}" ] || return 0
  kill "$STANDIN_PID" 2>/dev/null
  wait "$STANDIN_PID" 2>/dev/null
  STANDIN_PID=
}

# Starts the .exe in a folder (its config.json is looked for there) against the stand-in; its log
# goes to <folder>/out, the stand-in's lines to <folder>/err. Sets CLIENT_PID.
start_windows_client() { # folder [args...]
  local dir=$1
  shift
  AC_STANDIN_PORT=$STANDIN_PORT \
    WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=$(windows_path "$STANDIN_RUNTIME") \
    "$WINE" "$dir/ac-client.exe" "$@" >"$dir/out" 2>"$dir/err" &
  CLIENT_PID=$!
}

# A fresh folder with the client and the real loader beside it; prints the folder.
new_windows_install() { # build-folder
  local dir
  dir=$(mktemp -d /tmp/client.XXXXXX)
  cp "$1/ac-client.exe" "$1/WebView2Loader.dll" "$dir/"
  echo "$dir"
}

# The page in Chromium (tests/standin/page.mjs); the endpoint of the Chromium that runs now.
page() {
  DEVTOOLS=$(jq -r .devtools "$STANDIN_STATE/state.json")
  node "$STANDIN_SOURCE/page.mjs" "$DEVTOOLS" "$@"
}

# Calls a bound method from the page, as the page's bridge does; prints the reply's JSON.
native_call() { # method [args-json]
  page eval "new Promise((done) => {
    const id = 900000 + Math.floor(Math.random() * 99999)
    const listen = (e) => {
      if (e.data && e.data.id === id) { chrome.webview.removeEventListener('message', listen); done(e.data) }
    }
    chrome.webview.addEventListener('message', listen)
    chrome.webview.postMessage(JSON.stringify({ id, method: '$1', args: ${2:-[]} }))
  })"
}

# The stand-in's record of the newest web view, or a key of it (jq path).
view_state() { jq -c ".views[-1]${1:-}" "$STANDIN_STATE/state.json"; }

# Waits (bounded, 0.2 s a try) until the page's answer to a selector matches an extended regex.
wait_page() { # selector regex [tries]
  for _ in $(seq "${3:-50}"); do
    page query "$1" 2>/dev/null | grep -qE "$2" && return 0
    sleep 0.2
  done
  return 1
}

# Asks the client's windows to close as a management tool does (WM_CLOSE, no force).
close_windows_client() {
  "$WINE" taskkill /IM ac-client.exe >/dev/null 2>&1
}
