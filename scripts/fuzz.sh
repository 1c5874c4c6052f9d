#!/usr/bin/env bash
# scripts/fuzz.sh BUILD_DIR SECONDS: runs each libFuzzer target for its share of SECONDS on a copy
# of its corpus (the seeds in fuzz/corpus/<target>/, the generated inputs in
# fuzz/corpus/<target>.tar.gz); any crash, leak, time-out or sanitizer report fails the run. Each
# target's speed is then checked: a fixed number of runs from an empty corpus (about two seconds'
# worth at its expected speed) must not take more than five times as long as expected. A harness
# that slows down that much (a thread or a socket per input again) finds next to nothing in a
# bounded run. The check counts the fuzzer's own CPU time, so other work on a shared machine does
# not fail it.
set -uo pipefail
dir=$1 total=${2:-60}

# Executions per second on one core of the project's machine (ASan+UBSan fuzz build).
declare -A expected=(
  [config_decode]=5000 [discovery_reply]=5000 [handle_line]=5000 [page_call]=3000 [ws_read]=500
)
floor_divisor=5

targets=(fuzz/*.cpp)
share=$(( total / ${#targets[@]} )); [ "$share" -ge 5 ] || share=5
failed=()

# name: fails when the runs per second of CPU time fall below the floor.
check_speed() {
  local name=$1 want=${expected[$1]:-0}
  [ "$want" -gt 0 ] || return 0
  local runs=$(( want * 2 )) floor=$(( want / floor_divisor ))
  local empty log rate
  empty=$(mktemp -d)
  log=$(mktemp)
  if ! /usr/bin/time -f '%U %S' -o "$log.cpu" "$dir/$name" -runs="$runs" -timeout=10 "$empty" >"$log" 2>&1; then
    tail -n 20 "$log"
    failed+=("$name (speed check)")
  else
    rate=$(awk -v runs="$runs" '{ cpu = $1 + $2; if (cpu < 0.01) cpu = 0.01; printf "%d", runs / cpu }' \
      "$log.cpu")
    echo "$name: $runs runs from an empty corpus at $rate per CPU second (expected $want, floor $floor)"
    if [ "$rate" -lt "$floor" ]; then
      echo "$name: too slow: $rate runs per CPU second, below the floor of $floor"
      failed+=("$name (slow)")
    fi
  fi
  rm -rf "$empty" "$log" "$log.cpu"
}

for src in "${targets[@]}"; do
  name=$(basename "$src" .cpp)
  corpus=$(mktemp -d)
  [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$corpus/"
  [ -f "fuzz/corpus/$name.tar.gz" ] && tar -xzf "fuzz/corpus/$name.tar.gz" -C "$corpus"
  echo "fuzzing $name for ${share}s"
  "$dir/$name" -max_total_time="$share" -max_len=65536 -timeout=10 -print_final_stats=1 \
    "$corpus" 2>&1 | tail -n 12
  rc=${PIPESTATUS[0]}
  rm -rf "$corpus"
  if [ "$rc" -ne 0 ]; then
    failed+=("$name (exit $rc)")
  else
    check_speed "$name"
  fi
done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzz run failed: ${failed[*]}"
  exit 1
fi
