#!/usr/bin/env bash
# bash tests/windows/wine-run.sh <program.exe> [args...]
#
# Runs a Windows program of the build under Wine: CTest's cross-compiling emulator. The Wine
# prefix is the build's own (wine-prefix beside the program, or AC_WINEPREFIX); when it is missing
# it is made here, once, under a lock (tests/windows/prefix.sh). No debug output (but on a retry,
# below), and no Mono or Gecko installer prompts.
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

# A test program of the build. Only a start that Wine's loader gave up on is tried again: the
# process ends with the low byte of an NTSTATUS that says the image or a DLL it needs could not be
# loaded or set up, before googletest printed its first line (seen once in a CI run, 0.07 s, no
# output). A crash (an exception's status, a signal) or a failed test stands. The retry runs with
# Wine's error channel on, its lines in the test's log, and is listed in the build folder's
# wine-retries.log, which scripts/test-windows.sh prints at the end of the run.
not_started() { # status output-file
  case $1 in
    53 | 56 | 57 | 66 | 123) ;;  # DLL_NOT_FOUND, ORDINAL/ENTRYPOINT_NOT_FOUND, DLL_INIT_FAILED, INVALID_IMAGE_FORMAT
    *) return 1 ;;
  esac
  ! grep -qF -e '[==========]' -e 'Google Test filter' "$2"
}

retries=${AC_WINE_RETRIES:-$(dirname "$program")/wine-retries.log}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for attempt in 1 2; do
  start=$(date +%s%N)
  set +e
  "$WINE" "$program" "$@" 2>&1 | tee "$out"
  rc=${PIPESTATUS[0]}
  set -e
  ms=$(( ($(date +%s%N) - start) / 1000000 ))
  if [ "$attempt" = 2 ]; then
    printf '%s %s %s: status %d (0x%x) without starting; the retry ended with %d after %d ms\n' \
      "$(date -u +%FT%TZ)" "$(basename "$program")" "$*" "$first_rc" "$first_rc" "$rc" "$ms" >>"$retries"
  fi
  [ "$rc" = 0 ] && exit 0
  printf 'wine-run: %s ended with status %d (0x%x) after %d ms\n' "$(basename "$program")" "$rc" \
    "$rc" "$ms" >&2
  { [ "$attempt" = 1 ] && not_started "$rc" "$out"; } || exit "$rc"
  echo "wine-run: Wine's loader gave up before the program started; once more, with WINEDEBUG=-all,err+all" >&2
  first_rc=$rc
  export WINEDEBUG=-all,err+all
done
exit "$rc"
