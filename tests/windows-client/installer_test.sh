#!/usr/bin/env bash
# bash tests/windows-client/installer_test.sh <ac-client-setup.exe>
#
# The installer under Wine, in a Wine prefix of its own (a machine that never had the client):
# a silent install leaves the program, the Start-menu entry, the start at logon, the uninstaller
# under Apps and the config folder; an install over a running client (an upgrade) ends it and
# replaces the program; a silent uninstall, with the client running again, takes everything away
# and keeps config.json; a program file that cannot be written fails an install with exit code 2.
# Runs inside tests/e2e/run-isolated.sh (Xvfb): under Wine the client stays in its dialog offering
# the WebView2 runtime, which keeps it running with its executable held.
set -euo pipefail

if [ "${AC_E2E_ISOLATED:-}" != 1 ]; then
  exec bash "$(dirname "$(realpath "$0")")/../e2e/run-isolated.sh" "$(realpath "$0")" "$@"
fi

here=$(dirname "$(realpath "$0")")
setup=$(realpath "$1")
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

echo "== silent install (the first Wine start makes the prefix)"
start=$(date +%s%N)
bash "$here/../windows/wine-run.sh" "$setup" /S || fail "the installer exited with $?"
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

# Starts the installed client and waits for its dialog; sets CLIENT_PID.
start_client() {
  "$WINE" 'C:\Program Files\KolbrinACClient\ac-client.exe' >/dev/null 2>&1 &
  CLIENT_PID=$!
  [ -n "$(wait_window 300)" ] || fail "the installed client showed no window within 30 s"
}
# The client was ended: its Wine process is gone within 10 s (called with || so that set -e
# lets wait_exit collect a non-zero exit code).
ended() { wait_exit "$CLIENT_PID" 100 || true; [ "$RC" != running ]; }

echo "== silent install over the running client"
# The installed program made different from the build's, so that a replaced one shows.
printf 'old' >>"$program/ac-client.exe"
start_client
start=$(date +%s%N)
"$WINE" "$setup" /S || fail "the upgrade exited with $?"
echo "upgrade took $(( ($(date +%s%N) - start) / 1000000 )) ms"
ended || fail "the client still runs after the upgrade"
cmp -s "$program/ac-client.exe" "$(dirname "$setup")/ac-client.exe" ||
  fail "the upgrade left the old ac-client.exe"
settle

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

echo "== a program file that cannot be written fails the installation with exit code 2"
mkdir -p "$program/WebView2Loader.dll"  # a folder where the file goes
rc=0
"$WINE" "$setup" /S || rc=$?
settle
[ "$rc" = 2 ] || fail "the installer exited with $rc over a program file it could not write"
echo "PASS"
