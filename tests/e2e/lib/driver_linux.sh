# The Linux client for tests/e2e/shared/client_checks.sh (its verbs are listed there): the probe
# client, driven through its page script, and real X clicks. Sourced after common.sh.

DRV_LAN=127.0.0.1  # the network namespace holds only loopback
DRV_END_REASON=崩溃

drv_install() { new_install "$PROBE_BIN"; }
drv_start() { # dir
  DRV_DIR=$1
  START_NS=$(date +%s%N)
  : >"$DRV_DIR/notices"
  start_probe "$DRV_DIR"
  CLIENT_LOG=$DRV_DIR/out
}

# Also starts a watch of the window's map events, which drv_raises counts.
drv_window() {
  local id
  id=$(wait_window_of "$CLIENT_PID")
  [ -n "$id" ] || return 0
  xev -id "$id" -event structure >"$DRV_DIR/xev" 2>&1 &
  DRV_XEV_PID=$!
  echo "$id"
}

drv_query() { # selector
  probe "$(jq -nc --arg s "$1" '{method: "probe.query", args: [$s]}')" |
    jq -r '.result[]? | "\(.cls)|\(.text)|\(.x) \(.y) \(.w) \(.h)"'
}
drv_call() { probe "{\"method\":\"$1\",\"args\":${2:-[]}}"; }

# A real left click at the middle of the element of that accessible name.
drv_click() { # name
  local wx wy bx by bw bh
  read -r wx wy _ _ _ <<<"$(geometry "$WIN")"
  read -r bx by bw bh <<<"$(drv_query "[aria-label=\"$1\"]" | head -1 | awk -F'|' '{print $NF}')"
  [ -n "$bh" ] || return 1
  xdotool mousemove --sync $((wx + bx + bw / 2)) $((wy + by + bh / 2)) click 1
}

# The probe keeps a page's notices while the page lives: an ending page's are kept here first.
# Then its command loop is stopped, so that no command is taken by a page about to end (the page
# that comes back runs its own).
drv_notices() {
  cat "$DRV_DIR/notices"
  probe '{"method":"probe.notices","args":[]}' | jq -r '.result[]?'
}
drv_end_renderer() { # n
  local web
  drv_notices >"$DRV_DIR/notices.new" && mv "$DRV_DIR/notices.new" "$DRV_DIR/notices"
  probe '{"method":"probe.stop","args":[]}' >/dev/null
  web=$(pgrep -P "$CLIENT_PID" -f WebKitWebProcess | head -1)
  [ -n "$web" ] && kill -9 "$web"
}

# Without a window manager, a show of a window already on the screen leaves no trace on X: the
# window is taken off the screen first, so that the next show is a map that xev reports.
drv_raises() {
  local map
  read -r _ _ _ _ map <<<"$(geometry "$WIN")"
  [ "$map" = IsViewable ] && xdotool windowunmap --sync "$WIN"
  drv_raises_now
}
drv_raises_now() { grep -c '^MapNotify' "$DRV_DIR/xev"; }

# The real client, from an install of its own that says its start-up was handled.
drv_second_start() {
  [ -n "${DRV_SECOND:-}" ] || {
    DRV_SECOND=$(new_install "$CLIENT")
    printf '{\n  "hasHandledStartup": true\n}' >"$DRV_SECOND/config.json"
  }
  "$DRV_SECOND/ac-client" >"$DRV_SECOND/out" 2>&1 &
  wait_exit $! 100
}

drv_close() {
  kill -TERM "$CLIENT_PID"
  [ -z "${DRV_XEV_PID:-}" ] || kill "$DRV_XEV_PID" 2>/dev/null
}
