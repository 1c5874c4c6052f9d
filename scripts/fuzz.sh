#!/usr/bin/env bash
# scripts/fuzz.sh BUILD_DIR SECONDS: runs each libFuzzer target for its share of SECONDS on a copy
# of its seed corpus; any crash, leak or sanitizer report fails the run.
set -euo pipefail
dir=$1 total=${2:-60}
targets=(fuzz/*.cpp)
share=$(( total / ${#targets[@]} )); [ "$share" -ge 5 ] || share=5
for src in "${targets[@]}"; do
  name=$(basename "$src" .cpp)
  corpus=$(mktemp -d)
  [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$corpus/"
  echo "fuzzing $name for ${share}s"
  "$dir/$name" -max_total_time="$share" -max_len=65536 -print_final_stats=1 "$corpus" 2>&1 | tail -n 12
  rm -rf "$corpus"
done
