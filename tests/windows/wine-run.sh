#!/usr/bin/env bash
# bash tests/windows/wine-run.sh <program.exe> [args...]
#
# Runs a Windows program of the build under Wine: CTest's cross-compiling emulator. The Wine
# prefix is the build's own (wine-prefix beside the program, or AC_WINEPREFIX); when it is missing
# it is made here, once, under a lock. No debug output, and no Mono or Gecko installer prompts.
set -euo pipefail

WINE=${AC_WINE:-/usr/lib/wine/wine64}  # Debian keeps wine64 off PATH
[ -x "$WINE" ] || { echo "wine-run: $WINE not found (scripts/setup.sh installs wine64)" >&2; exit 2; }
program=$(realpath "$1")
shift
export WINEPREFIX=${AC_WINEPREFIX:-$(dirname "$program")/wine-prefix}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

if [ ! -f "$WINEPREFIX/.ac-ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.ac-ready" ]; then
      "$WINE" wineboot --init >/dev/null 2>&1
      touch "$WINEPREFIX/.ac-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi

exec "$WINE" "$program" "$@"
