#!/usr/bin/env bash
# bash tests/windows-client/runtime_install_test.sh <ac-client-setup.exe> <runtime_installer_standin.exe>
#   <idle-runtime folder>
#
# The installer on a PC without the WebView2 runtime, under Wine, in a prefix of its own, with a
# stand-in for Microsoft's runtime installer beside it under the bootstrapper's usual name
# (tests/windows-client/runtime_installer_standin.cpp):
# - a runtime installer that fails: the installer ran it silently for the machine and exits with
#   the missing-runtime code, 4;
# - one that installs (it registers the idle runtime): the installer ran it silently and exits
#   with 0, and the installed client then finds a runtime: it gets past its runtime check and
#   connects to the address given at install time.
# With nothing beside the installer, its own test (installer_test.sh) sees the code 4.
# Runs inside tests/e2e/run-isolated.sh (Xvfb), itself or as part of scripts/test-windows.sh.
set -euo pipefail

if [ "${AC_E2E_ISOLATED:-}" != 1 ]; then
  exec bash "$(dirname "$(realpath "$0")")/../e2e/run-isolated.sh" "$(realpath "$0")" "$@"
fi

here=$(dirname "$(realpath "$0")")
setup=$(realpath "$1")
standin=$(realpath "$2")
idle_runtime=$(realpath "$3")
work=$(mktemp -d)
export AC_WINEPREFIX=$work/prefix
WINE=${AC_WINE:-/usr/lib/wine/wine64}
export WINEPREFIX=$AC_WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineserver=$(dirname "$WINE")/wineserver
trap '"$wineserver" -k 2>/dev/null || true; rm -rf "$work"' EXIT
source "$here/../e2e/lib/common.sh" "$setup"  # wait_line
fail() { echo "FAIL: $*" >&2; exit 1; }
settle() { timeout 120 "$wineserver" -w; }

# The installer as an administrator copies it from a share: Microsoft's file beside it.
media=$work/media
mkdir -p "$media"
cp "$setup" "$media/ac-client-setup.exe"
cp "$standin" "$media/MicrosoftEdgeWebview2Setup.exe"
ran_with() { tr -d '\r' <"$media/MicrosoftEdgeWebview2Setup.exe.args" 2>/dev/null; }

echo "== a runtime installer that fails (the first Wine start makes the prefix)"
rc=0
AC_STANDIN_EXIT=1 bash "$here/../windows/wine-run.sh" "$media/ac-client-setup.exe" /S \
  /SERVER=192.0.2.10:8080 || rc=$?
settle
[ "$(ran_with)" = "/silent /install" ] || fail "the runtime installer ran with '$(ran_with)'"
[ "$rc" = 4 ] || fail "the installer exited with $rc, not 4 (no WebView2 runtime)"

echo "== a runtime installer that installs"
rm "$media/MicrosoftEdgeWebview2Setup.exe.args"
# What the stand-in installs: the idle runtime, in a folder named after its version.
mkdir -p "$work/prefix/drive_c/EdgeWebView"
cp -r "$idle_runtime" "$work/prefix/drive_c/EdgeWebView/130.0.2849.80"
rc=0
AC_STANDIN_RUNTIME='C:\EdgeWebView' "$WINE" "$media/ac-client-setup.exe" /S || rc=$?
settle
[ "$(ran_with)" = "/silent /install" ] || fail "the runtime installer ran with '$(ran_with)'"
[ "$rc" = 0 ] || fail "the installer exited with $rc, not 0"
# The installed client, started as at logon, finds the runtime and gets past its check.
"$WINE" 'C:\Program Files\KolbrinACClient\ac-client.exe' >"$work/client.log" 2>&1 &
wait_line "$work/client.log" '连接中控端: ws://192\.0\.2\.10:8080/ws' 300 ||
  fail "the installed client found no runtime: $(cat "$work/client.log")"
echo "PASS"
