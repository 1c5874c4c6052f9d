#!/usr/bin/env bash
# bash tests/windows-client/installer_test.sh <ac-client-setup.exe> <idle-runtime folder>
#
# The installer under Wine, in a Wine prefix of its own (a machine that never had the client):
# a silent install with /SERVER= leaves the program, the Start-menu entry, the start at logon, the
# uninstaller under Apps and config.json with that address, which the installed client then
# connects to; a bad /SERVER= fails with its own exit code and changes nothing; an install over a
# running client (an upgrade) ends it, replaces the program and keeps the stored address unless
# /SERVER= gives another; a silent uninstall, with the client running again, takes everything away
# and keeps config.json. Runs inside tests/e2e/run-isolated.sh (Xvfb). Under Wine the client stays
# in its dialog offering the WebView2 runtime, which keeps it running with its executable held;
# with the idle runtime (tests/windows-client/idle_runtime) it gets past that and connects.
set -euo pipefail

if [ "${AC_E2E_ISOLATED:-}" != 1 ]; then
  exec bash "$(dirname "$(realpath "$0")")/../e2e/run-isolated.sh" "$(realpath "$0")" "$@"
fi

here=$(dirname "$(realpath "$0")")
setup=$(realpath "$1")
idle_runtime=$(realpath "$2")
work=$(mktemp -d)
export AC_WINEPREFIX=$work/prefix
WINE=${AC_WINE:-/usr/lib/wine/wine64}
export WINEPREFIX=$AC_WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

drive=$work/prefix/drive_c
# wait_window and wait_exit; its fail (which counts) is replaced by one that stops the test.
source "$here/../e2e/lib/common.sh" "$setup"
fail() { echo "FAIL: $*" >&2; exit 1; }
wineserver=$(dirname "$WINE")/wineserver
trap '"$wineserver" -k 2>/dev/null; rm -rf "$work"' EXIT
# Waits for every Wine process of the prefix: the uninstaller hands over to a copy of itself.
settle() { timeout 120 "$wineserver" -w; }
reg_value() {  # key, value name: the value's text (a string value), or nothing
  # Exported rather than queried: reg.exe prints in the console's code page, which loses 遥控器.
  "$WINE" reg export "$1" 'C:\reg-value.reg' /y >/dev/null 2>&1 ||
    return 0
  iconv -f UTF-16 -t UTF-8 "$drive/reg-value.reg" | tr -d '\r' |
    sed -n "s/^\"$2\"=\"\(.*\)\"\$/\1/p" | sed 's/\\"/"/g; s/\\\\/\\/g'
}

program="$drive/Program Files/KolbrinACClient"
config_dir="$drive/ProgramData/KolbrinACClient"
shortcut="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/遥控器.lnk"
run_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Run'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KolbrinACClient'

echo "== silent install with the controller's address (the first Wine start makes the prefix)"
start=$(date +%s%N)
bash "$here/../windows/wine-run.sh" "$setup" /S /SERVER=192.0.2.10:8080 ||
  fail "the installer exited with $?"
settle
echo "install took $(( ($(date +%s%N) - start) / 1000000 )) ms"
for f in ac-client.exe WebView2Loader.dll installed uninstall.exe; do
  [ -f "$program/$f" ] || fail "missing $program/$f"
done
cmp -s "$program/ac-client.exe" "$(dirname "$setup")/ac-client.exe" ||
  fail "the installed ac-client.exe is not the one built"
[ -d "$config_dir" ] || fail "no config folder $config_dir"
[ -f "$shortcut" ] || fail "no Start-menu entry"
[ "$(reg_value "$run_key" KolbrinACClient)" = '"C:\Program Files\KolbrinACClient\ac-client.exe"' ] ||
  fail "no start at logon: '$(reg_value "$run_key" KolbrinACClient)'"
[ "$(reg_value "$uninstall_key" DisplayName)" = 遥控器 ] || fail "not listed under Apps"
[ "$(reg_value "$uninstall_key" DisplayVersion)" = 1.0.0 ] || fail "wrong DisplayVersion"
[ "$(reg_value "$uninstall_key" QuietUninstallString)" = \
  '"C:\Program Files\KolbrinACClient\uninstall.exe" /S' ] || fail "no silent uninstall command"

# config.json as the client writes it, for an address.
written() { printf '{\n  "serverIP": "%s",\n  "serverPort": %s\n}' "$1" "$2"; }
[ "$(cat "$config_dir/config.json" 2>&1)" = "$(written 192.0.2.10 8080)" ] ||
  fail "config.json is not the address in the client's layout: $(cat "$config_dir/config.json" 2>&1)"

# Starts the installed client and waits for its dialog; sets CLIENT_PID.
start_client() {
  "$WINE" 'C:\Program Files\KolbrinACClient\ac-client.exe' >/dev/null 2>&1 &
  CLIENT_PID=$!
  [ -n "$(wait_window 300)" ] || fail "the installed client showed no window within 30 s"
}
# The client was ended: its Wine process is gone within 10 s (called with || so that set -e
# lets wait_exit collect a non-zero exit code).
ended() { wait_exit "$CLIENT_PID" 100 || true; [ "$RC" != running ]; }

echo "== the installed client connects to the stored address"
# The installed program made different from the build's, so that a replaced one shows.
printf 'old' >>"$program/ac-client.exe"
cp -r "$idle_runtime" "$drive/idle-runtime"
WEBVIEW2_BROWSER_EXECUTABLE_FOLDER='C:\idle-runtime' \
  "$WINE" 'C:\Program Files\KolbrinACClient\ac-client.exe' >"$work/client.log" 2>&1 &
CLIENT_PID=$!
wait_line "$work/client.log" '连接中控端: ws://192\.0\.2\.10:8080/ws \(来源: 配置文件\)' 300 ||
  fail "the client did not connect to the stored address: $(cat "$work/client.log")"

echo "== a bad address fails the installation and changes nothing"
snapshot() { find "$drive/Program Files" "$drive/ProgramData" -printf '%p %s %T@\n' | sort; }
before=$(snapshot)
rc=0
"$WINE" "$setup" /S /SERVER=300.1.1.1:80 || rc=$?
[ "$rc" = 3 ] || fail "the installer exited with $rc for /SERVER=300.1.1.1:80, not 3"
[ "$(snapshot)" = "$before" ] || fail "the rejected install changed files: $(diff <(echo "$before") <(snapshot))"
kill -0 "$CLIENT_PID" 2>/dev/null || fail "the rejected install ended the running client"

echo "== silent install over the running client, without /SERVER="
start=$(date +%s%N)
"$WINE" "$setup" /S || fail "the upgrade exited with $?"
echo "upgrade took $(( ($(date +%s%N) - start) / 1000000 )) ms"
ended || fail "the client still runs after the upgrade"
cmp -s "$program/ac-client.exe" "$(dirname "$setup")/ac-client.exe" ||
  fail "the upgrade left the old ac-client.exe"
settle
[ "$(cat "$config_dir/config.json")" = "$(written 192.0.2.10 8080)" ] ||
  fail "the upgrade without /SERVER= changed the stored address: $(cat "$config_dir/config.json")"

echo "== an upgrade with /SERVER= replaces the stored address"
"$WINE" "$setup" /S /SERVER=198.51.100.7:9000 || fail "the upgrade exited with $?"
settle
[ "$(cat "$config_dir/config.json")" = "$(written 198.51.100.7 9000)" ] ||
  fail "the upgrade with /SERVER= did not store it: $(cat "$config_dir/config.json")"

# As if the client had stored the controller's address (and died mid-write once).
printf '{\n  "serverIp": "127.0.0.1"\n}' >"$config_dir/config.json"
touch "$config_dir/config.json.tmp"

echo "== silent uninstall with the client running"
start_client
"$WINE" 'C:\Program Files\KolbrinACClient\uninstall.exe' /S || fail "the uninstaller exited with $?"
settle
ended || fail "the client still runs after the uninstall"
[ ! -e "$program" ] || fail "the program folder is still there: $(ls "$program")"
[ ! -e "$shortcut" ] || fail "the Start-menu entry is still there"
[ -z "$(reg_value "$run_key" KolbrinACClient)" ] || fail "the start at logon is still there"
[ -z "$(reg_value "$uninstall_key" DisplayName)" ] || fail "still listed under Apps"
[ -f "$config_dir/config.json" ] || fail "config.json went with the uninstall"
[ ! -e "$config_dir/config.json.tmp" ] || fail "the half-written config.json.tmp stayed"
echo "PASS"
