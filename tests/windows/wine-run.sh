#!/usr/bin/env bash
# bash tests/windows/wine-run.sh <program.exe> [args...]
#
# Runs a Windows program of the build under Wine: CTest's cross-compiling emulator. The Wine
# prefix is the build's own (wine-prefix beside the program, or AC_WINEPREFIX); when it is missing
# it is made here, once, under a lock (tests/windows/prefix.sh). No debug output, and no Mono or Gecko installer prompts.
set -euo pipefail

WINE=${AC_WINE:-/usr/lib/wine/wine64}  # Debian keeps wine64 off PATH
[ -x "$WINE" ] || { echo "wine-run: $WINE not found (scripts/setup.sh installs wine64)" >&2; exit 2; }
program=$(realpath "$1")
shift
export WINEPREFIX=${AC_WINEPREFIX:-$(dirname "$program")/wine-prefix}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

source "$(dirname "$(realpath "${BASH_SOURCE[0]}")")/prefix.sh"
make_prefix

case " $* " in
  *" --gtest_filter="*) ;;
  *) exec "$WINE" "$program" "$@" ;;
esac

# A test program of the build. Googletest prints before its first test, so a run that ends badly
# having printed nothing never reached our code: Wine failed to start it (seen once in a CI run,
# 0.07 s, no output). That one is started again, once, and said; any other failure stands.
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for attempt in 1 2; do
  start=$(date +%s%N)
  set +e
  "$WINE" "$program" "$@" 2>&1 | tee "$out"
  rc=${PIPESTATUS[0]}
  set -e
  [ "$rc" = 0 ] && exit 0
  printf 'wine-run: %s ended with status %d (0x%x) after %d ms\n' "$(basename "$program")" "$rc" \
    "$rc" $(( ($(date +%s%N) - start) / 1000000 )) >&2
  [ -s "$out" ] && exit "$rc"
  [ "$attempt" = 1 ] && echo "wine-run: it printed nothing, so Wine did not start it; once more" >&2
done
exit "$rc"
