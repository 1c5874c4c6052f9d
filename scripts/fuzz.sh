#!/usr/bin/env bash
# scripts/fuzz.sh BUILD_DIR SECONDS: runs each libFuzzer target for its share of SECONDS on a copy
# of its seed corpus. Any crash, leak, time-out or sanitizer report fails the run, and so does a
# target that runs below a fifth of the speed it is built for: a harness that slows down that much
# (a thread or a socket per input again) finds next to nothing in a bounded run. The speed is
# counted per second of the fuzzer's own CPU time, so other work on a shared machine does not
# fail it.
set -uo pipefail
dir=$1 total=${2:-60}

# Executions per second on one core of the project's machine (ASan+UBSan fuzz build).
declare -A expected=(
  [config_decode]=5000 [discovery_reply]=5000 [handle_line]=5000 [page_call]=4000 [ws_read]=500
)
floor_divisor=5

targets=(fuzz/*.cpp)
share=$(( total / ${#targets[@]} )); [ "$share" -ge 5 ] || share=5
failed=()
for src in "${targets[@]}"; do
  name=$(basename "$src" .cpp)
  corpus=$(mktemp -d)
  log=$(mktemp)
  [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$corpus/"
  echo "fuzzing $name for ${share}s"
  /usr/bin/time -f '%U %S' -o "$log.cpu" "$dir/$name" -max_total_time="$share" -max_len=65536 \
    -timeout=10 -print_final_stats=1 "$corpus" >"$log" 2>&1
  rc=$?
  tail -n 12 "$log"
  if [ "$rc" -ne 0 ]; then
    failed+=("$name (exit $rc)")
  else
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    # time(1) puts a note about the exit status first; the times are on the last line.
    rate=$(tail -n 1 "$log.cpu" | awk -v runs="${runs:-0}" \
      '{ cpu = $1 + $2; if (cpu < 0.01) cpu = 0.01; printf "%d", runs / cpu }')
    want=${expected[$name]:-0}
    floor=$(( want / floor_divisor ))
    echo "$name: ${runs:-0} runs, $rate per CPU second (built for $want, floor $floor)"
    if [ "$rate" -lt "$floor" ]; then
      echo "$name: too slow: $rate runs per CPU second, below the floor of $floor"
      failed+=("$name (slow)")
    fi
  fi
  rm -rf "$corpus" "$log" "$log.cpu"
done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzz run failed: ${failed[*]}"
  exit 1
fi
