#!/usr/bin/env bash
# bash scripts/test-windows.sh [build-windows [ctest arguments...]]
#
# Runs the Windows build's tests under Wine, in namespaces of their own (tests/e2e/run-isolated.sh:
# a network namespace with only loopback, a private /tmp and Xvfb). The build's Wine prefix is made
# afresh for the run (wineboot --init), then CTest runs every test through tests/windows/wine-run.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build-windows}")

if [ "${AC_WINDOWS_ISOLATED:-}" != 1 ]; then
  export AC_WINDOWS_ISOLATED=1
  # Arguments after the build folder go to CTest (-R windows.installer, say), past run-isolated.sh,
  # which takes its arguments for paths.
  export AC_CTEST_ARGS="${*:2}"
  # run-isolated.sh names its second argument after the client; here it is the build folder. A
  # host name of the run's own (a UTS namespace) for the identity the tests expect.
  exec unshare --uts bash tests/e2e/run-isolated.sh "$(realpath "$0")" "$build"
fi

# A Windows program cannot make a namespace as the Linux network tests do: the run makes one LAN
# address, like a café PC's, on a veth pair with a default route (so 255.255.255.255 can be sent),
# and every test shares it (tests/support/netns_wine.cpp).
hostname ac-test-pc
ip link add lan0 type veth peer name lan1
ip addr add 192.168.1.23/24 dev lan0
ip link set lan1 up
ip link set lan0 up
ip route add default dev lan0
export AC_TEST_NETNS=1 AC_TEST_LAN=192.168.1.23/24

export WINEPREFIX=$build/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
WINE=/usr/lib/wine/wine64
template=$build/wine-template
rm -rf "$WINEPREFIX" "$WINEPREFIX.lock" "$template" "$template.lock" "$build/wine-retries.log"
start=$(date +%s)
# Beside the build's prefix, a fresh one that every test needing a prefix of its own starts from as
# a copy (tests/windows/prefix.sh). Its server writes the registry out as it is ended.
(
  mkdir -p "$template"
  export WINEPREFIX=$template
  "$WINE" wineboot --init >/dev/null 2>&1 && /usr/lib/wine/wineserver -k &&
    touch "$template/.ac-ready"
) &
template_pid=$!
mkdir -p "$WINEPREFIX"
# One server for the whole run, rather than one started and stopped around each test.
/usr/lib/wine/wineserver -p
"$WINE" wineboot --init >/dev/null 2>&1
touch "$WINEPREFIX/.ac-ready"
wait "$template_pid" || echo "test-windows: the template prefix could not be made; each test makes its own"
export AC_WINE_TEMPLATE=$template
echo "test-windows: Wine prefix ready in $(($(date +%s) - start)) s"

set +e
# shellcheck disable=SC2086  # split on purpose: several arguments
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" ${AC_CTEST_ARGS:-}
rc=$?
set -e
/usr/lib/wine/wineserver -k || true

# CTest itself fails the run when a listing (--gtest_list_tests) fails; one that came back empty
# would quietly run none of that program's tests.
for include in "$build"/*"[1]_include.cmake"; do
  name=$(basename "$include" "[1]_include.cmake")
  if ! grep -q '^add_test' "$build/$name[1]_tests.cmake" 2>/dev/null; then
    echo "test-windows: googletest listed no test of $name.exe"
    rc=1
  fi
done
# Every start that Wine gave up on and wine-run.sh tried again, for the record.
if [ -s "$build/wine-retries.log" ]; then
  echo "test-windows: $(wc -l <"$build/wine-retries.log") Wine start(s) tried again:"
  cat "$build/wine-retries.log"
else
  echo "test-windows: no Wine start was tried again"
fi
exit "$rc"
