#!/usr/bin/env bash
# bash tests/windows-client/installer_test.sh <ac-client-setup.exe> <idle-runtime folder>
#   <windows_tests.exe> (run as another program named ac-client.exe)
#
# The installer under Wine, in a Wine prefix of its own (a machine that never had the client):
# - a silent install into a folder of C:\ with /SERVER= leaves the program and its third-party
#   notices, the Start-menu entry,
#   the start at logon, the uninstaller under Apps and config.json with that address, which the
#   installed client then connects to; it exits with the code for a missing WebView2 runtime;
# - a bad /SERVER= fails with its own exit code and changes nothing;
# - an install over a running client (an upgrade) goes into the installed folder, asks the client
#   to quit (it then ends by itself, which the idle runtime tells), replaces the program and keeps
#   the stored address; one with /SERVER= replaces it, and sets the program folder's rights: only
#   administrators may change it;
# - a program file that cannot be written fails an install with exit code 2;
# - a silent uninstall, with the client running again in its dialog (no window to ask), ends it by
#   force, takes everything away and keeps config.json, while another program named
#   ac-client.exe runs on.
# Runs inside tests/e2e/run-isolated.sh (Xvfb). Under Wine the client stays in its dialog offering
# the WebView2 runtime, which keeps it running with its executable held; with the idle runtime
# (tests/windows-client/idle_runtime) it gets past that and connects.
set -euo pipefail

if [ "${AC_E2E_ISOLATED:-}" != 1 ]; then
  exec bash "$(dirname "$(realpath "$0")")/../e2e/run-isolated.sh" "$(realpath "$0")" "$@"
fi

here=$(dirname "$(realpath "$0")")
setup=$(realpath "$1")
idle_runtime=$(realpath "$2")
helper=$(realpath "$3")
work=$(mktemp -d)
export AC_WINEPREFIX=$work/prefix
WINE=${AC_WINE:-/usr/lib/wine/wine64}
export WINEPREFIX=$AC_WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

drive=$work/prefix/drive_c
# wait_window and wait_exit; its fail (which counts) is replaced by one that stops the test.
source "$here/../e2e/lib/common.sh" "$setup"
fail() { echo "FAIL: $*" >&2; exit 1; }
wineserver=$(dirname "$WINE")/wineserver
trap '"$wineserver" -k 2>/dev/null || true; rm -rf "$work"' EXIT
# Waits for every Wine process of the prefix: the uninstaller hands over to a copy of itself.
settle() { timeout 120 "$wineserver" -w; }
reg_value() {  # key, value name: the value's text (a string value), or nothing
  # Exported rather than queried: reg.exe prints in the console's code page, which loses 遥控器.
  "$WINE" reg export "$1" 'C:\reg-value.reg' /y >/dev/null 2>&1 ||
    return 0
  iconv -f UTF-16 -t UTF-8 "$drive/reg-value.reg" | tr -d '\r' |
    sed -n "s/^\"$2\"=\"\(.*\)\"\$/\1/p" | sed 's/\\"/"/g; s/\\\\/\\/g'
}

# A folder of its own on C:\, where a new folder inherits the right to add files for every
# signed-in account, rather than Program Files.
program="$drive/KolbrinACClient"
program_win='C:\KolbrinACClient'
config_dir="$drive/ProgramData/KolbrinACClient"
shortcut="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/遥控器.lnk"
run_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Run'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KolbrinACClient'

echo "== silent install with the controller's address (the first Wine start makes the prefix)"
start=$(date +%s%N)
rc=0
bash "$here/../windows/wine-run.sh" "$setup" /S /SERVER=192.0.2.10:8080 "/D=$program_win" || rc=$?
[ "$rc" = 4 ] || fail "the installer exited with $rc, not 4 (installed, no WebView2 runtime)"
settle
echo "install took $(( ($(date +%s%N) - start) / 1000000 )) ms"
for f in ac-client.exe WebView2Loader.dll THIRD-PARTY-NOTICES.txt installed uninstall.exe; do
  [ -f "$program/$f" ] || fail "missing $program/$f"
done
cmp -s "$program/THIRD-PARTY-NOTICES.txt" "$(dirname "$setup")/THIRD-PARTY-NOTICES.txt" ||
  fail "the installed THIRD-PARTY-NOTICES.txt is not the one built"
cmp -s "$program/ac-client.exe" "$(dirname "$setup")/ac-client.exe" ||
  fail "the installed ac-client.exe is not the one built"
[ -d "$config_dir" ] || fail "no config folder $config_dir"
[ -f "$shortcut" ] || fail "no Start-menu entry"
[ "$(reg_value "$run_key" KolbrinACClient)" = "\"$program_win\\ac-client.exe\"" ] ||
  fail "no start at logon: '$(reg_value "$run_key" KolbrinACClient)'"
[ "$(reg_value "$uninstall_key" DisplayName)" = 遥控器 ] || fail "not listed under Apps"
[ "$(reg_value "$uninstall_key" DisplayVersion)" = 1.0.0 ] || fail "wrong DisplayVersion"
[ "$(reg_value "$uninstall_key" QuietUninstallString)" = "\"$program_win\\uninstall.exe\" /S" ] ||
  fail "no silent uninstall command"


# config.json as the client writes it, for an address.
written() { printf '{\n  "serverIP": "%s",\n  "serverPort": %s\n}' "$1" "$2"; }
[ "$(cat "$config_dir/config.json" 2>&1)" = "$(written 192.0.2.10 8080)" ] ||
  fail "config.json is not the address in the client's layout: $(cat "$config_dir/config.json" 2>&1)"

# Starts the installed client and waits for its dialog; sets CLIENT_PID.
start_client() {
  "$WINE" "$program_win\\ac-client.exe" >/dev/null 2>&1 &
  CLIENT_PID=$!
  [ -n "$(wait_window 300)" ] || fail "the installed client showed no window within 30 s"
}
# The client was ended: its Wine process is gone within 10 s, or the tenths given (called with ||
# so that set -e lets wait_exit collect a non-zero exit code). RC: its exit code.
ended() { wait_exit "$CLIENT_PID" "${1:-100}" || true; [ "$RC" != running ]; }

echo "== the installed client connects to the stored address"
# The installed program made different from the build's, so that a replaced one shows.
printf 'old' >>"$program/ac-client.exe"
cp -r "$idle_runtime" "$drive/idle-runtime"
WEBVIEW2_BROWSER_EXECUTABLE_FOLDER='C:\idle-runtime' \
  "$WINE" "$program_win\\ac-client.exe" >"$work/client.log" 2>&1 &
CLIENT_PID=$!
wait_line "$work/client.log" '连接中控端: ws://192\.0\.2\.10:8080/ws \(来源: 配置文件\)' 300 ||
  fail "the client did not connect to the stored address: $(cat "$work/client.log")"

echo "== a bad address fails the installation and changes nothing"
snapshot() { find "$program" "$drive/ProgramData" -printf '%p %s %T@\n' | sort; }
before=$(snapshot)
rc=0
"$WINE" "$setup" /S /SERVER=300.1.1.1:80 || rc=$?
[ "$rc" = 3 ] || fail "the installer exited with $rc for /SERVER=300.1.1.1:80, not 3"
[ "$(snapshot)" = "$before" ] || fail "the rejected install changed files: $(diff <(echo "$before") <(snapshot))"
kill -0 "$CLIENT_PID" 2>/dev/null || fail "the rejected install ended the running client"

echo "== silent install over the running client, without /SERVER= or /D=, with the runtime"
# Where the runtime records its version.
"$WINE" reg add 'HKLM\SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}' \
  /v pv /d 130.0.2849.80 /f >/dev/null 2>&1
! grep -q 'the process ends by itself' "$work/client.log" || fail "the client ended early"
start=$(date +%s%N)
"$WINE" "$setup" /S || fail "the upgrade exited with $?"
echo "upgrade took $(( ($(date +%s%N) - start) / 1000000 )) ms"
ended || fail "the client still runs after the upgrade"
grep -q 'the process ends by itself' "$work/client.log" ||
  fail "the client was ended by force, not asked to quit"
[ ! -e "$drive/Program Files/KolbrinACClient" ] || fail "the upgrade went into Program Files"
cmp -s "$program/ac-client.exe" "$(dirname "$setup")/ac-client.exe" ||
  fail "the upgrade left the old ac-client.exe"
settle
[ "$(cat "$config_dir/config.json")" = "$(written 192.0.2.10 8080)" ] ||
  fail "the upgrade without /SERVER= changed the stored address: $(cat "$config_dir/config.json")"

echo "== an upgrade with /SERVER= replaces the stored address; the program folder's rights"
# Wine keeps no access rules of its own: it maps them to Unix modes, and adds the parent folder's.
# So the rules are read where the installer hands them over: in Wine's record of its requests.
WINEDEBUG=+server "$WINE" "$setup" /S /SERVER=198.51.100.7:9000 2>"$work/requests.log" ||
  fail "the upgrade exited with $?"
settle
# Each change of the program folder's rules: what it covers, then the rules that are its own (not
# inherited): SYSTEM and Administrators full control, Users read and run, nothing from C:\.
rules_set() {
  python3 - "$work/requests.log" 'L"\\??\\C:\\KolbrinACClient"' <<'PY'
import re, sys
log, target = sys.argv[1], sys.argv[2]
opening, handles = {}, {}
for line in open(log, errors="replace"):
    thread, _, call = line.partition(": ")
    if call.startswith("create_file(") and "name=" + target + "}" in call:
        opening[thread] = True
    elif call.startswith("create_file() = 0 ") and opening.pop(thread, False):
        handles[re.search(r"handle=(\w+)", call).group(1)] = True
    m = re.match(r"set_security_object\( handle=(\w+), security_info=(\w+), sd=.*dacl=\{(.*)\}\} \)", call)
    if m and m.group(1) in handles:
        aces = re.findall(r"\{type=(\w+),flags=(\w+),mask=(\w+),sid=([\w-]+)\}", m.group(3))
        own = [" ".join((t, f, k, sid)) for t, f, k, sid in aces if not int(f, 16) & 0x10]
        print(m.group(2), *own, sep="; ")
PY
}
expected='80000004; ACCESS_ALLOWED 3 1f01ff S-1-5-18; ACCESS_ALLOWED 3 1f01ff S-1-5-32-544; ACCESS_ALLOWED 3 1200a9 S-1-5-32-545'
[ "$(rules_set)" = "$expected" ] || fail "the program folder's rules were set as '$(rules_set)'"
[ "$(cat "$config_dir/config.json")" = "$(written 198.51.100.7 9000)" ] ||
  fail "the upgrade with /SERVER= did not store it: $(cat "$config_dir/config.json")"

# As if the client had stored the controller's address (and died mid-write once).
printf '{\n  "serverIp": "127.0.0.1"\n}' >"$config_dir/config.json"
touch "$config_dir/config.json.tmp"

echo "== silent uninstall with the client running (in its dialog: no window to ask)"
# Another program that happens to be called ac-client.exe, running from its own folder.
mkdir -p "$drive/other"
cp "$helper" "$drive/other/ac-client.exe"
# It runs until its input closes, which the test does once the uninstall is over.
mkfifo "$work/other.in"
"$WINE" 'C:\other\ac-client.exe' --child hold-lock 'Local\other-program' <"$work/other.in" \
  >"$work/other.log" 2>&1 &
OTHER_PID=$!
exec 5>"$work/other.in"
wait_line "$work/other.log" held 300 || fail "the other program did not start"
start_client
"$WINE" "$program_win\\uninstall.exe" /S || fail "the uninstaller exited with $?"
ended 300 || fail "the client still runs 30 s after the uninstall"
# The uninstaller goes on in a copy of itself; it is done when the folder is gone.
for _ in $(seq 300); do [ -e "$program" ] || break; sleep 0.1; done
kill -0 "$OTHER_PID" 2>/dev/null || fail "the other program named ac-client.exe was ended"
exec 5>&-
settle
[ ! -e "$program" ] || fail "the program folder is still there: $(ls "$program")"
[ ! -e "$shortcut" ] || fail "the Start-menu entry is still there"
[ -z "$(reg_value "$run_key" KolbrinACClient)" ] || fail "the start at logon is still there"
[ -z "$(reg_value "$uninstall_key" DisplayName)" ] || fail "still listed under Apps"
[ -f "$config_dir/config.json" ] || fail "config.json went with the uninstall"
[ ! -e "$config_dir/config.json.tmp" ] || fail "the half-written config.json.tmp stayed"

echo "== a program file that cannot be written fails the installation with exit code 2"
mkdir -p "$program/WebView2Loader.dll"  # a folder where the file goes
rc=0
"$WINE" "$setup" /S "/D=$program_win" || rc=$?
settle
[ "$rc" = 2 ] || fail "the installer exited with $rc over a program file it could not write"
echo "PASS"
