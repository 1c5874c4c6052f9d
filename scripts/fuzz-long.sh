#!/usr/bin/env bash
# scripts/fuzz-long.sh (make fuzz-long): each libFuzzer target runs until FUZZ_RUNS executions
# (default 10 million) or FUZZ_MIN minutes (default 20), whichever comes first, starting from its
# corpus in fuzz/corpus/<target>. The corpus is then minimised and written back there, next to the
# hand-written seeds, so later runs start from it. Crash, leak and timeout
# inputs land in build-fuzz/fuzz-long/; the log of each target is kept there too.
set -uo pipefail
cd "$(dirname "$0")/.."
dir=${FUZZ_BUILD:-build-fuzz}
minutes=${FUZZ_MIN:-20}
runs=${FUZZ_RUNS:-10000000}
out=$dir/fuzz-long

# The same build as the bounded run of make test (scripts/test-all.sh: clang, ASan+UBSan,
# libFuzzer; the fuzzers' -O1 and line tables come from CMakeLists.txt), so neither rebuilds the
# other's objects.
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCORE_ONLY=ON -DBUILD_FUZZERS=ON -DSANITIZE=address,undefined \
  >/dev/null || exit 1
targets=()
for src in fuzz/*.cpp; do targets+=("$(basename "$src" .cpp)"); done
nice cmake --build "$dir" -j "$(nproc)" --target "${targets[@]}" || exit 1

mkdir -p "$out"
failed=()
summary=()
for name in "${targets[@]}"; do
  corpus=fuzz/corpus/$name
  mkdir -p "$corpus"
  work=$(mktemp -d)
  cp -r "$corpus/." "$work/"
  echo "=== $name: up to $runs runs or $minutes min"
  nice "$dir/$name" -runs="$runs" -max_total_time=$((minutes * 60)) -max_len=65536 -timeout=30 \
    -print_final_stats=1 -artifact_prefix="$out/$name-" "$work" >"$out/$name.log" 2>&1
  rc=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$name.log" | tail -1)
  secs=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$out/$name.log" | tail -1)
  cov=$(grep -Eo 'cov: [0-9]+ ft: [0-9]+' "$out/$name.log" | tail -1)
  # Minimise: keep the hand-written seeds, replace the generated files with the smallest set that
  # still reaches every edge (set cover over edges, hit counts left out). The counts come back
  # within seconds of fuzzing, and the committed corpora stay a few hundred small files where a
  # merge that keeps every count kept thousands.
  merged=$(mktemp -d)
  nice "$dir/$name" -set_cover_merge=1 -use_counters=0 -max_len=65536 "$merged" "$work" \
    >>"$out/$name.log" 2>&1
  find "$corpus" -maxdepth 1 -type f -regextype posix-extended -regex '.*/[0-9a-f]{40}' -delete
  seeds=$(find "$corpus" -maxdepth 1 -type f -exec sha1sum {} + | cut -c1-40)
  for f in "$merged"/*; do
    [ -e "$f" ] || continue
    sum=$(basename "$f")  # libFuzzer names each file by its SHA-1
    grep -qx "$sum" <<<"$seeds" || cp "$f" "$corpus/$sum"
  done
  rm -rf "$work" "$merged"
  files=$(find "$corpus" -maxdepth 1 -type f | wc -l)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$out/$name.log" | tail -1)
  bytes=$(find "$corpus" -maxdepth 1 -type f -printf '%s\n' | awk '{ n += $1 } END { print n + 0 }')
  line="$name: ${execs:-?} runs in ${secs:-?} s (${rate:-?}/s), ${cov:-cov ?},"
  line+=" corpus $files files ($bytes bytes), exit $rc"
  summary+=("$line")
  if [ "$rc" -ne 0 ]; then
    failed+=("$name")
    grep -E '^==[0-9]+==ERROR|runtime error|SUMMARY|ws_read:|Test unit written' "$out/$name.log" | head -5
  fi
  echo "$line"
done
printf '%s\n' "=== fuzz-long summary" "${summary[@]}" | tee "$out/summary.txt"
if [ "${#failed[@]}" -gt 0 ]; then
  echo "findings in: ${failed[*]} (inputs in $out)"
  exit 1
fi
