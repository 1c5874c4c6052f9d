# Sourced: make_prefix, shared by tests/windows/wine-run.sh and tests/e2e/lib/windows.sh.
#
# Makes the Wine prefix $WINEPREFIX when it is not ready, once, under a lock. Within
# scripts/test-windows.sh a fresh prefix made at the run's start (AC_WINE_TEMPLATE) is copied:
# well under a second, where wineboot takes 2 s on an idle machine and half a minute on two busy
# cores, inside whatever the test waits for first.
make_prefix() {
  [ -f "$WINEPREFIX/.ac-ready" ] && return 0
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    [ -f "$WINEPREFIX/.ac-ready" ] && exit 0
    if [ -n "${AC_WINE_TEMPLATE:-}" ] && [ -f "$AC_WINE_TEMPLATE/.ac-ready" ]; then
      rm -rf "$WINEPREFIX" && cp -a "$AC_WINE_TEMPLATE" "$WINEPREFIX"
    else
      mkdir -p "$WINEPREFIX" && "${WINE:-/usr/lib/wine/wine64}" wineboot --init >/dev/null 2>&1 &&
        touch "$WINEPREFIX/.ac-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
}
