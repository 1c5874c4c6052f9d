# Shared by the end-to-end scripts (sourced; run inside tests/e2e/run-isolated.sh).
# The probe client (ac-client-probe) is the client's own entry and shell with a page script that
# runs bound methods on request: one JSON line in, one "PROBE {...}" line out.

CLIENT=$1
PROBE_BIN=$(dirname "$CLIENT")/ac-client-probe
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
# Returns the command's status, so that `check ... || { diagnostics; }` shows them on a failure.
check() { # description, command...
  local what=$1; shift
  if "$@"; then pass "$what"; else fail "$what"; return 1; fi
}

# A fresh folder holding a copy of the binary (config.json is looked for beside it).
new_install() { # binary -> prints the folder
  local dir
  dir=$(mktemp -d /tmp/client.XXXXXX)
  cp "$1" "$dir/ac-client"
  echo "$dir"
}

# Starts the probe client in $dir with a command pipe on fd 3; sets CLIENT_PID.
start_probe() { # dir
  local dir=$1
  mkfifo "$dir/commands"
  "$dir/ac-client" <"$dir/commands" >"$dir/out" 2>"$dir/err" &
  CLIENT_PID=$!
  exec 3>"$dir/commands"
  PROBE_DIR=$dir
}

# Runs one bound method from the page; prints the outcome line (empty after 10 s).
probe() { # json command
  local before
  before=$(grep -c '^PROBE ' "$PROBE_DIR/out" || true)
  echo "$1" >&3
  for _ in $(seq 100); do
    if [ "$(grep -c '^PROBE ' "$PROBE_DIR/out" || true)" -gt "$before" ]; then
      grep '^PROBE ' "$PROBE_DIR/out" | sed -n "$((before + 1))p" | cut -c7-
      return
    fi
    sleep 0.1
  done
}

# The page's answer to a selector: one line per element, "<class>|<text>|x y w h".
query() { # selector
  probe "{\"method\":\"probe.query\",\"args\":[\"$1\"]}" |
    jq -r '.result[]? | "\(.cls)|\(.text)|\(.x) \(.y) \(.w) \(.h)"'
}

# Waits (bounded, 0.2 s a try) until the page's answer to a selector matches an extended regex.
wait_dom() { # selector regex [tries]
  for _ in $(seq "${3:-25}"); do
    query "$1" | grep -qE "$2" && return 0
    sleep 0.2
  done
  return 1
}

# The id of the visible window titled 遥控器 (empty after the timeout in tenths of a second). By
# default 60 s: a start takes 6-8 s in the main build and several times that under ASan on a
# loaded machine; a window that comes costs no more than its own time.
wait_window() { # [tenths]
  local id
  for _ in $(seq "${1:-600}"); do
    id=$(xdotool search --onlyvisible --name '^遥控器$' 2>/dev/null | head -1)
    if [ -n "$id" ]; then echo "$id"; return; fi
    sleep 0.1
  done
}

# The id of the visible window titled 遥控器 that the process <pid> made (empty after the time-out
# in tenths of a second): a window of an earlier client that the X server has not yet removed
# does not count.
wait_window_of() { # pid [tenths]
  local id
  for _ in $(seq "${2:-600}"); do
    id=$(xdotool search --all --onlyvisible --pid "$1" --name '^遥控器$' 2>/dev/null | head -1)
    if [ -n "$id" ]; then echo "$id"; return; fi
    sleep 0.1
  done
}

# Waits (bounded) until the window's map state is <state> (IsViewable, IsUnMapped); false on
# time-out.
wait_map() { # window-id state [tenths]
  local map
  for _ in $(seq "${3:-50}"); do
    read -r _ _ _ _ map <<<"$(geometry "$1")"
    [ "$map" = "$2" ] && return 0
    sleep 0.1
  done
  return 1
}

# Records every window mapped on the display from now on in /tmp/maps.log (there is no window
# manager in these runs, so each top-level window is a child of the root); sets MAPS_PID.
watch_maps() {
  xev -root -event substructure -event property >/tmp/maps.log 2>&1 &
  MAPS_PID=$!
  maps_mark
}

# Sets a property on the root and waits (bounded) until xev reports it: every event before it has
# been reported too.
maps_mark() {
  local atom=AC_MARK_$RANDOM
  for _ in $(seq 50); do
    xprop -root -f "$atom" 8s -set "$atom" x
    grep -qF "($atom)" /tmp/maps.log && return 0
    sleep 0.1
  done
  return 1
}

# Ends the watch; prints the ids of the windows mapped since it started, one a line, leaving out
# override-redirect ones (GTK maps a 1x1 one off the screen for its own use). False when the watch
# could not be brought up to date (then nothing it saw can be trusted).
stop_watch_maps() {
  local ok=0
  maps_mark || ok=1
  kill "$MAPS_PID" 2>/dev/null
  wait "$MAPS_PID" 2>/dev/null
  awk '/^MapNotify/ { getline; if ($6 == "NO") { sub(/,$/, "", $4); print $4 } }' /tmp/maps.log
  return "$ok"
}

geometry() { # window id -> "x y width height map-state"
  xwininfo -id "$1" | awk -F: '
    /Absolute upper-left X/ {x=$2} /Absolute upper-left Y/ {y=$2}
    /^  Width/ {w=$2} /^  Height/ {h=$2} /Map State/ {m=$2}
    END {gsub(/ /,"",x); gsub(/ /,"",y); gsub(/ /,"",w); gsub(/ /,"",h); gsub(/ /,"",m);
         print x, y, w, h, m}'
}

# Waits (bounded) for a child process to end; sets RC to its exit code, or "running".
# (Not in a command substitution: only this shell can collect its child's exit code.)
wait_exit() { # pid [tenths]
  RC=running
  for _ in $(seq "${2:-100}"); do
    if ! kill -0 "$1" 2>/dev/null; then
      wait "$1"
      RC=$?
      return
    fi
    sleep 0.1
  done
}

finish() {
  exec 3>&- 2>/dev/null || true
  if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "all checks passed"
  exit 0
}

# Starts central-sim with a scenario, its control commands fed on fd 4; sets SIM_PID and SIM_LOG.
# Extra arguments go to central-sim (e.g. --ws-port 0).
start_sim() { # sim-binary scenario-file log-file [args...]
  local sim=$1 scenario=$2
  SIM_LOG=$3
  shift 3
  rm -f /tmp/sim-commands
  mkfifo /tmp/sim-commands
  "$sim" --scenario "$scenario" "$@" </tmp/sim-commands >"$SIM_LOG" 2>&1 &
  SIM_PID=$!
  exec 4>/tmp/sim-commands
}

sim_cmd() { echo "$*" >&4; }

# start_sim with $SIM and a scenario of $scenarios on a port of its own; sets port. The test ends if it does not listen.
start_sim_on_port() { # scenario-file log-name [central-sim args...]
  local scenario=$1 log=$2
  shift 2
  start_sim "$SIM" "$scenarios/$scenario" "$E2E_OUT/$log" --ws-port 0 "$@"
  wait_line "$SIM_LOG" '"event":"listening"' 50 || { fail "central-sim listening"; finish; }
  port=$(jq -r 'select(.event == "listening") | .wsPort' "$SIM_LOG")
}

# Ends central-sim: "quit", then a kill if it is still there after 3 s.
stop_sim() {
  [ -n "${SIM_PID:-}" ] || return 0
  kill -0 "$SIM_PID" 2>/dev/null && sim_cmd quit 2>/dev/null  # a write to no reader would end us
  exec 4>&- 2>/dev/null || true
  wait_exit "$SIM_PID" 30
  if [ "$RC" = running ]; then kill -9 "$SIM_PID" 2>/dev/null; wait "$SIM_PID" 2>/dev/null; fi
  SIM_PID=
}

# Ends the probe client: Close through the page, then a kill if it is still there after 5 s.
stop_probe() {
  [ -n "${CLIENT_PID:-}" ] || return 0
  kill -0 "$CLIENT_PID" 2>/dev/null && echo '{"method":"Close","args":[]}' >&3 2>/dev/null
  wait_exit "$CLIENT_PID" 50
  if [ "$RC" = running ]; then kill -9 "$CLIENT_PID" 2>/dev/null; wait "$CLIENT_PID" 2>/dev/null; fi
  exec 3>&- 2>/dev/null || true
  CLIENT_PID=
}

# Waits (bounded) until a file holds a line matching an extended regex; false on time-out.
wait_line() { # file regex [tenths]
  for _ in $(seq "${3:-100}"); do
    grep -qE "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# Waits (bounded) until the window has the given size; false on time-out.
wait_size() { # window-id width height [tenths]
  local w h
  for _ in $(seq "${4:-100}"); do
    read -r _ _ w h _ <<<"$(geometry "$1")"
    [ "$w" = "$2" ] && [ "$h" = "$3" ] && return 0
    sleep 0.1
  done
  return 1
}


# Runs a command until it succeeds, 0.2 s apart, at most the given number of tries.
eventually() { # tries command...
  local tries=$1
  shift
  for _ in $(seq "$tries"); do
    "$@" && return 0
    sleep 0.2
  done
  return 1
}
not() { ! "$@"; }

# A window's size on the X server: "<width> <height>"; whether it is at a place "<x>,<y>".
size_of() { local w h; read -r _ _ w h _ <<<"$(geometry "$1")"; echo "$w $h"; }
at_place() { local x y; read -r x y _ <<<"$(geometry "$1")"; [ "$x,$y" = "$2" ]; }
