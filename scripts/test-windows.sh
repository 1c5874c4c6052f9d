#!/usr/bin/env bash
# bash scripts/test-windows.sh [build-windows]
#
# Runs the Windows build's tests under Wine, in namespaces of their own (tests/e2e/run-isolated.sh:
# a network namespace with only loopback, a private /tmp and Xvfb). The build's Wine prefix is made
# afresh for the run (wineboot --init), then CTest runs every test through tests/windows/wine-run.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build-windows}")

if [ "${AC_WINDOWS_ISOLATED:-}" != 1 ]; then
  export AC_WINDOWS_ISOLATED=1
  # run-isolated.sh names its second argument after the client; here it is the build folder.
  exec bash tests/e2e/run-isolated.sh "$(realpath "$0")" "$build"
fi

export WINEPREFIX=$build/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
WINE=/usr/lib/wine/wine64
rm -rf "$WINEPREFIX" "$WINEPREFIX.lock"
start=$(date +%s)
mkdir -p "$WINEPREFIX"
# One server for the whole run, rather than one started and stopped around each test.
/usr/lib/wine/wineserver -p
"$WINE" wineboot --init >/dev/null 2>&1
touch "$WINEPREFIX/.ac-ready"
echo "test-windows: Wine prefix ready in $(($(date +%s) - start)) s"

set +e
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
rc=$?
set -e
/usr/lib/wine/wineserver -k || true
exit "$rc"
