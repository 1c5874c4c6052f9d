#!/usr/bin/env bash
# bash tests/windows-client/missing_runtime_test.sh <ac-client.exe>
#
# The client under Wine, which has no WebView2 runtime, driven as a person would: it shows its
# dialog offering the runtime's download page; declined from the keyboard, it logs one error line
# that the shell failed to start, exits with 0 and releases the lock, so the next start is a first
# instance again. Runs inside tests/e2e/run-isolated.sh (a private network namespace, Xvfb on
# DISPLAY), itself or as part of scripts/test-windows.sh, in a Wine prefix of its own, with a copy
# of the program so that its config.json lands there.
set -euo pipefail

if [ "${AC_E2E_ISOLATED:-}" != 1 ]; then
  exec bash "$(dirname "$(realpath "$0")")/../e2e/run-isolated.sh" "$(realpath "$0")" "$@"
fi

here=$(dirname "$(realpath "$0")")
build=$(dirname "$(realpath "$1")")
work=$(mktemp -d)
WINE=${AC_WINE:-/usr/lib/wine/wine64}
wineserver=$(dirname "$WINE")/wineserver
export AC_WINEPREFIX=$work/prefix WINEPREFIX=$work/prefix WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
trap '"$wineserver" -k 2>/dev/null || true; rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir -p "$work/app"
cp "$build/ac-client.exe" "$build/WebView2Loader.dll" "$work/app/"
ms_since() { echo $(( ($(date +%s%N) - $1) / 1000000 )); }

# The prefix first (a copy of the run's fresh one, where there is one): a first start would
# otherwise make it while the dialog is waited for.
source "$here/../windows/prefix.sh"
t=$(date +%s%N)
make_prefix && [ -f "$WINEPREFIX/.ac-ready" ] || fail "the Wine prefix made"
echo "Wine prefix ready in $(ms_since "$t") ms"

# The dialog's window (its title is the program's), or nothing within 90 s: a start under load has
# taken some seconds.
dialog() {
  local wid
  for _ in $(seq 900); do
    wid=$(xdotool search --onlyvisible --name '^遥控器$' 2>/dev/null | head -n1 || true)
    [ -n "$wid" ] && { echo "$wid"; return 0; }
    sleep 0.1
  done
  return 1
}

# Waits up to 60 s for a process to end; its exit code, or 124.
wait_exit() {
  local pid=$1
  for _ in $(seq 600); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid" && return 0 || return $?
    fi
    sleep 0.1
  done
  return 124
}

# One start, declined with the given keys; checks the exit code and the one error line.
decline() {  # name, keys...
  local name=$1; shift
  local out=$work/$name.log
  "$WINE" "$work/app/ac-client.exe" >"$out" 2>"$work/$name.err" &
  local pid=$! t0
  t0=$(date +%s%N)
  local wid
  wid=$(dialog) || fail "$name: no dialog within 90 s"
  echo "$name: dialog shown $(ms_since "$t0") ms after the start"

  if [ "$name" = first ]; then
    # Meanwhile the lock is held: another start is a second instance and leaves at once. Watched
    # while it runs: a dialog of its own would keep it waiting for a person.
    local t0=$(date +%s%N)
    local rc=0
    "$WINE" "$work/app/ac-client.exe" >"$work/second.log" 2>/dev/null &
    local second=$!
    for _ in $(seq 600); do
      kill -0 "$second" 2>/dev/null || break
      [ "$(xdotool search --onlyvisible --name '^遥控器$' | wc -l)" = 1 ] ||
        fail "the second instance showed a dialog of its own"
      sleep 0.1
    done
    wait_exit "$second" || rc=$?
    echo "second instance: exit $rc after $(( ($(date +%s%N) - t0) / 1000000 )) ms"
    [ "$rc" = 0 ] || fail "the second instance exited with $rc"
    [ ! -s "$work/second.log" ] || fail "the second instance logged: $(cat "$work/second.log")"
  fi

  xdotool windowfocus --sync "$wid" 2>/dev/null || true
  xdotool key --delay 100 "$@"
  local t1=$(date +%s%N) rc=0
  wait_exit "$pid" || rc=$?
  echo "$name: exit $rc, $(( ($(date +%s%N) - t1) / 1000000 )) ms after the keys"
  [ "$rc" = 0 ] || fail "$name: exit code $rc (stderr: $(tail -n5 "$work/$name.err"))"
  tr -d '\r' <"$out" >"$out.txt"
  cat "$out.txt"
  [ "$(wc -l <"$out.txt")" = 1 ] || fail "$name: expected one log line"
  grep -q '^time="[0-9: -]*" level=error msg="窗口程序启动失败: .*WebView2' "$out.txt" ||
    fail "$name: not the error line of a shell that failed to start"
}

decline first Escape
# The lock went with the first process: this start is a first instance again and shows the
# dialog; its Cancel button is the second, reached with Tab.
decline again Tab space
echo PASS
