#!/usr/bin/env bash
# Runs every test: the format and the page's types (scripts/lint.sh), the main build's CTest
# suite (native, page, end-to-end), the core suite again under ASan+UBSan and under TSan, a
# bounded libFuzzer run, the Windows build's tests under Wine, and the packages built twice and
# compared. Fails if any of them fails.
set -uo pipefail
cd "$(dirname "$0")/.."
JOBS=$(nproc)
failed=()
skipped=()
timings=()
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

# Runs a command with a time budget: past it the command's process group gets SIGTERM, and SIGKILL
# 30 s later. Leaves a mark in $logs/over when it had to; the watch holds no output open, so it
# cannot keep the step's pipe alive.
run_with_budget() { # seconds, command...
  local secs=$1 pid dog rc; shift
  rm -f "$logs/over"
  set -m  # the command gets a process group of its own, so the whole of it can be ended
  ( "$@" ) &
  pid=$!
  set +m
  (
    for _ in $(seq "$secs"); do kill -0 "$pid" 2>/dev/null || exit 0; sleep 1; done
    touch "$logs/over"
    kill -TERM -- -"$pid" 2>/dev/null
    for _ in $(seq 30); do kill -0 "$pid" 2>/dev/null || exit 0; sleep 1; done
    kill -KILL -- -"$pid" 2>/dev/null
  ) </dev/null >/dev/null 2>&1 &
  dog=$!
  wait "$pid"
  rc=$?
  wait "$dog" 2>/dev/null
  return "$rc"
}

# Runs a step within its budget (minutes), prints its wall time and the load, and notes what it
# skipped: every CTest run lists its skipped tests under "The following tests did not run:" as
# "<n> - <name> (Skipped)". The budgets are about twice what a step took on two cores under load
# (docs/measurements.md), so only a step that hangs runs past one.
step() {  # name, budget-minutes, command...
  local name=$1 budget=$2 t0=$SECONDS rc took; shift 2
  echo "=== $name (budget $budget min)"
  run_with_budget $((budget * 60)) "$@" 2>&1 | tee "$logs/step"
  rc=${PIPESTATUS[0]}
  took=$((SECONDS - t0))
  if [ -e "$logs/over" ]; then
    echo "=== $name: ended after running past its budget of $budget min"
    failed+=("$name (past its budget of $budget min)")
  elif [ "$rc" != 0 ]; then
    failed+=("$name")
  fi
  echo "=== $name: $took s, load $(cut -d' ' -f1-3 /proc/loadavg) on $JOBS cores"
  timings+=("$(printf '%-18s %5d s  budget %3d min  load %s' "$name" "$took" "$budget" \
    "$(cut -d' ' -f1 /proc/loadavg)")")
  local t
  while read -r t; do skipped+=("$name: $t"); done \
    < <(sed -nE 's/^[[:space:]]+[0-9]+ - (.*) \(Skipped\)$/\1/p' "$logs/step")
}

# The sanitized builds test against the main build's simulator: it is a test peer, not the product.
SIM=$PWD/build/central-sim
# They compile with clang, two to three times faster than g++ here at -O0, and keep line tables
# only (all a sanitizer's report needs).
SANITIZED=(-G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++
  -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCENTRAL_SIM="$SIM")

core_build() {  # dir, extra cmake args... (BUILD_TARGETS: only these, not the whole tree)
  local dir=$1; shift
  cmake -S . -B "$dir" "${SANITIZED[@]}" -DCORE_ONLY=ON "$@" >/dev/null &&
    cmake --build "$dir" -j "$JOBS" ${BUILD_TARGETS:+--target $BUILD_TARGETS}
}

# A full build (the window included) with only the targets its tests run.
sanitized_window_build() {  # dir, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" "${SANITIZED[@]}" -DCORE_ONLY=OFF "$@" >/dev/null &&
    cmake --build "$dir" -j "$JOBS" --target ac-client ac-client-probe memory-limit-spy unit_tests net_tests
}

# Format and the page's types first: seconds, and a failure says which files and how to fix them.
step "lint" 5 bash scripts/lint.sh
failed_before_smoke=${#failed[@]}
step "smoke" 5 bash tests/e2e/run-isolated.sh tests/e2e/smoke.sh build/ac-client "$SIM"
# A machine that cannot show a window or start Wine would fail every long step after this one.
if [ "${#failed[@]}" -gt "$failed_before_smoke" ]; then
  echo "FAILED: smoke (this machine cannot run the window or Wine tests; see above)"
  exit 1
fi
step "tests" 40 ctest --test-dir build --output-on-failure -j "$JOBS"

# ASan+UBSan: the core suite and the real window (the end-to-end scenarios, then a 2-minute soak),
# so the bridge, the events, the tray and the resizing run under the sanitizers too. Leaks inside
# GTK/WebKit are suppressed (tests/sanitizers/lsan.supp says why); the page's own tests are not
# native code and run in the main build only.
# GLib pools small blocks (GVariants, GValues, signal closures) in slices that LeakSanitizer sees
# only as the pool's own chunks: one malloc each instead, and whole stacks (GLib has no frame
# pointers), so a leak of ours through GLib is reported and the suppressions match what they say.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:fast_unwind_on_malloc=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 G_SLICE=always-malloc
export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0
step "asan+ubsan build" 30 sanitized_window_build build-asan -DSANITIZE=address,undefined
# Under the sanitizers the end-to-end scenarios (every room layout, bridge calls, events, resizing)
# and the soak run; the other end-to-end scripts check the shell's own timing, threads and
# accessibility and run in the main build only.
step "asan+ubsan tests" 30 ctest --test-dir build-asan --output-on-failure -j "$JOBS" -E '^(frontend\.|shell_tests_NOT_BUILT|e2e\.(accessibility|threads|quit|window|tray_xembed|single_instance|config_kill))'
step "asan+ubsan soak" 10 env CENTRAL_SIM="$SIM" SOAK_MIN=2 SOAK_SANITIZED=1 KILL_ROUNDS=0 bash scripts/soak.sh build-asan

export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
step "tsan build" 20 core_build build-tsan -DSANITIZE=thread
step "tsan tests" 20 ctest --test-dir build-tsan --output-on-failure -j "$JOBS"

if ls fuzz/*.cpp >/dev/null 2>&1; then
  # Only the fuzzers: this build runs nothing else.
  BUILD_TARGETS=$(basename -s .cpp fuzz/*.cpp | tr '\n' ' ') \
    step "fuzz build" 20 core_build build-fuzz -DBUILD_FUZZERS=ON -DSANITIZE=address,undefined
  step "fuzz run" 10 bash scripts/fuzz.sh build-fuzz "${FUZZ_SECONDS:-60}"
fi

# The Windows build (mingw-w64) and its tests under Wine, in a namespace of their own.
windows_build() {
  cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw64.cmake" >/dev/null &&
    cmake --build build-windows -j "$JOBS"
}
step "windows build" 30 windows_build
step "windows tests" 40 bash scripts/test-windows.sh build-windows
# The .deb, the .tar.gz, ac-client.exe and its installer, built twice from the commit and compared.
step "reproducible packages" 20 bash scripts/repro-check.sh --short

# On the machines we build for (Debian 12, as root) no test has a reason to skip: a skip is a test
# that proved nothing, so it fails the run.
echo "=== time of each step (load: the 1-minute average at its end, on $JOBS cores)"
for t in "${timings[@]}"; do echo "  $t"; done
echo "=== skipped tests: ${#skipped[@]}"
for t in "${skipped[@]+"${skipped[@]}"}"; do echo "  $t"; done
[ "${#skipped[@]}" = 0 ] || failed+=("skipped tests")

if [ "${#failed[@]}" -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all test steps passed"
