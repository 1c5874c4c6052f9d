# The Windows client under Wine for tests/e2e/shared/client_checks.sh (its verbs are listed there):
# the page driven through one DevTools connection to the stand-in's Chromium, kept for the whole
# run (tests/standin/page.mjs serve), the raises read from the stand-in's record. Sourced after
# common.sh and windows.sh, inside scripts/test-windows.sh's namespace.

DRV_LAN=${AC_TEST_LAN%/*}
DRV_END_REASON='渲染进程退出，原因：崩溃，退出码：1'

# One connection for every page command from here on; it connects again after Chromium ends.
start_page_session() {
  local fifo=$STANDIN_STATE/page-session
  mkfifo "$fifo.in" "$fifo.out"
  node "$STANDIN_SOURCE/page.mjs" serve "$STANDIN_STATE/state.json" <"$fifo.in" >"$fifo.out" 2>&1 &
  PAGE_SESSION_PID=$!
  exec {PAGE_IN}>"$fifo.in" {PAGE_OUT}<"$fifo.out"
}
# Ended by its id: the Wine processes started since hold its input open too.
stop_page_session() {
  [ -n "${PAGE_SESSION_PID:-}" ] || return 0
  exec {PAGE_IN}>&- {PAGE_OUT}<&-
  kill "$PAGE_SESSION_PID" 2>/dev/null
  wait "$PAGE_SESSION_PID" 2>/dev/null
  PAGE_SESSION_PID=
}
# windows.sh's page, through the session: a command's answer, false when it failed.
page() {
  local line
  echo "$(jq -nc '$ARGS.positional' --args "$@")" >&"$PAGE_IN"
  read -r -t 60 line <&"$PAGE_OUT" || { echo "page $1: no answer" >&2; return 1; }
  [ -z "$(jq -r .out <<<"$line")" ] || jq -r .out <<<"$line"
  [ "$(jq -r .ok <<<"$line")" = true ]
}

drv_install() { new_windows_install "$BUILD"; }
drv_start() { # dir [args...]
  DRV_DIR=$1
  START_NS=$(date +%s%N)
  DRV_FIRST_VIEW=$(jq '.views | length' "$STANDIN_STATE/state.json")
  start_windows_client "$@"
  CLIENT_LOG=$DRV_DIR/out
}
drv_window() { wait_window 1200; }
drv_query() { page query "$1"; }
drv_call() { native_call "$@"; }
drv_click() { page click-role button "$1"; }
# Every notice of every web view this client made, in the stand-in's record.
drv_notices() { jq -r ".views[$DRV_FIRST_VIEW:][].notices[]" "$STANDIN_STATE/state.json"; }
# Through DevTools, or (each second end) killed from outside.
drv_end_renderer() { # n
  if [ $(($1 % 2)) = 0 ]; then pkill -KILL -f -- '--type=renderer'; else page crash; fi
}

# The web view's focus moves, counted by the stand-in, once the moves of the last show have all
# come in: Wine hands the window its focus some time after the show, and each move is recorded
# when its turn in the stand-in's queue comes. Read after a call through the window's thread,
# until two reads a second apart agree (bounded).
drv_raises() {
  local last now
  last=$(view_state .focus)
  for _ in $(seq 30); do
    sleep 1
    native_call runtime.WindowGetPosition >/dev/null
    now=$(view_state .focus)
    [ "$now" = "$last" ] && break
    last=$now
  done
  echo "$now"
}
drv_raises_now() { view_state .focus; }

drv_second_start() {
  [ -n "${DRV_SECOND:-}" ] || {
    DRV_SECOND=$(new_windows_install "$BUILD")
    printf '{\n  "hasHandledStartup": true\n}' >"$DRV_SECOND/config.json"
  }
  AC_STANDIN_PORT=$STANDIN_PORT "$WINE" "$DRV_SECOND/ac-client.exe" >"$DRV_SECOND/out" 2>&1 &
  wait_exit $! 300
}

drv_close() { close_windows_client; }
