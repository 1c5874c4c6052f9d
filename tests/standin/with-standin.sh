#!/usr/bin/env bash
# bash tests/standin/with-standin.sh <program.exe> [args...]
#
# Runs a Windows build of the client under Wine against the stand-in WebView2 runtime, in the
# caller's own namespace and on its DISPLAY, with no controller of its own (start central-sim
# beside it). Prints the Chromium DevTools endpoint that holds the page ("standin: devtools <url>")
# and the stand-in's record ("standin: state <file>"), then the program's exit code is this
# script's. The program's folder must hold the real WebView2Loader.dll, as a build's does.
#
# Environment: STANDIN_RUNTIME (default: <program's folder>/standin), WINEPREFIX (default:
# <program's folder>/wine-prefix, made when missing), STANDIN_STATE (default: a new folder).
# Tests only: the stand-in is never installed or shipped.
set -uo pipefail
[ $# -ge 1 ] || { echo "usage: $0 <program.exe> [args...]" >&2; exit 2; }
program=$(realpath "$1")
shift
here=$(dirname "$(realpath "$0")")
source "$here/../e2e/lib/common.sh" "$program"
source "$here/../e2e/lib/windows.sh"
export STANDIN_RUNTIME=${STANDIN_RUNTIME:-$(dirname "$program")/standin}
export WINEPREFIX=${WINEPREFIX:-$(dirname "$program")/wine-prefix}
[ -f "$STANDIN_RUNTIME/EBWebView/x64/EmbeddedBrowserWebView.dll" ] ||
  { echo "with-standin: no stand-in runtime in $STANDIN_RUNTIME (make windows builds it)" >&2; exit 2; }

ensure_prefix || { echo "with-standin: cannot make the Wine prefix $WINEPREFIX" >&2; exit 2; }
start_standin "${STANDIN_STATE:-$(mktemp -d /tmp/standin.XXXXXX)}" ||
  { echo "with-standin: the stand-in's Chromium did not start" >&2; exit 2; }
trap stop_standin EXIT
echo "standin: devtools $DEVTOOLS"
echo "standin: state $STANDIN_STATE/state.json"

AC_STANDIN_PORT=$STANDIN_PORT WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=$(windows_path "$STANDIN_RUNTIME") \
  "$WINE" "$program" "$@"
