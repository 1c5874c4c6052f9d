#!/usr/bin/env bash
# scripts/fuzz-long.sh (make fuzz-long): each libFuzzer target runs until FUZZ_RUNS executions
# (default 10 million) or FUZZ_MIN minutes (default 240), whichever comes first, in FUZZ_JOBS
# processes (default one per core), starting from its seeds in fuzz/corpus/<target>/ and its
# generated corpus in fuzz/corpus/<target>.tar.gz. The corpus is then minimised and the generated
# part written back to the archive, so later runs start from it. Crash, leak and timeout inputs
# land in build-fuzz/fuzz-long/; the logs of each target are kept there too.
set -uo pipefail
cd "$(dirname "$0")/.."
dir=${FUZZ_BUILD:-build-fuzz}
minutes=${FUZZ_MIN:-240}
runs=${FUZZ_RUNS:-10000000}
jobs=${FUZZ_JOBS:-$(nproc)}  # processes per target, sharing its corpus
out=$dir/fuzz-long

# The same build as the bounded run of make test (scripts/test-all.sh: clang, ASan+UBSan,
# libFuzzer; the fuzzers' -O1 and line tables come from CMakeLists.txt), so neither rebuilds the
# other's objects.
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCORE_ONLY=ON -DBUILD_FUZZERS=ON -DSANITIZE=address,undefined \
  >/dev/null || exit 1
# FUZZ_TARGETS (names, space-separated) runs only those.
targets=()
for src in fuzz/*.cpp; do targets+=("$(basename "$src" .cpp)"); done
[ -n "${FUZZ_TARGETS:-}" ] && read -ra targets <<<"$FUZZ_TARGETS"
nice cmake --build "$dir" -j "$(nproc)" --target "${targets[@]}" || exit 1

mkdir -p "$out"
failed=()
summary=()
for name in "${targets[@]}"; do
  corpus=fuzz/corpus/$name
  archive=$corpus.tar.gz
  mkdir -p "$corpus"
  work=$(mktemp -d)
  cp -r "$corpus/." "$work/"
  [ -f "$archive" ] && tar -xzf "$archive" -C "$work"
  echo "=== $name: up to $runs runs or $minutes min in $jobs process(es)"
  # Processes of one target share the work folder: each picks up what the others add (libFuzzer
  # reloads the folder every second) and runs its share of the executions.
  pids=()
  logs=()
  began=$(date +%s)
  for j in $(seq 1 "$jobs"); do
    log=$out/$name.log
    [ "$j" -eq 1 ] || log=$out/$name.$j.log
    nice "$dir/$name" -runs=$(((runs + jobs - 1) / jobs)) -max_total_time=$((minutes * 60)) \
      -max_len=65536 -timeout=30 -print_final_stats=1 -artifact_prefix="$out/$name-" "$work" \
      >"$log" 2>&1 &
    pids+=($!)
    logs+=("$log")
  done
  rc=0
  for pid in "${pids[@]}"; do wait "$pid" || rc=$?; done
  # Wall-clock time of the fuzzing itself (libFuzzer prints its own only when it reaches the runs).
  secs=$(($(date +%s) - began))
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "${logs[@]}" | awk '{ n += $1 } END { print n }')
  cov=$(grep -hEo 'cov: [0-9]+ ft: [0-9]+' "${logs[@]}" | sort -t' ' -k2,2n -k4,4n | tail -1)
  # Minimise to the smallest set that still reaches every edge (set cover over edges; the hit
  # counts left out come back within seconds of fuzzing). The hand-written seeds stay files of
  # their own in fuzz/corpus/<target>/; the generated inputs go into fuzz/corpus/<target>.tar.gz,
  # packed reproducibly, where hundreds of files of a few bytes took a disk block each.
  merged=$(mktemp -d)
  if nice "$dir/$name" -set_cover_merge=1 -use_counters=0 -max_len=65536 "$merged" "$work" \
    >>"$out/$name.log" 2>&1; then
    seeds=$(find "$corpus" -maxdepth 1 -type f -exec sha1sum {} + | cut -c1-40)
    for f in "$merged"/*; do
      [ -e "$f" ] || continue
      # libFuzzer names each file by its SHA-1: a seed is in the archive once only, as itself.
      if grep -qx "$(basename "$f")" <<<"$seeds"; then rm "$f"; fi
    done
    tar --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner -C "$merged" -cf - . |
      gzip -n -9 >"$archive"
  else
    echo "$name: minimising failed; $archive left as it was"
  fi
  generated=$(find "$merged" -maxdepth 1 -type f | wc -l)
  rm -rf "$work" "$merged"
  seeds=$(find "$corpus" -maxdepth 1 -type f | wc -l)
  rate=$(awk -v n="${execs:-0}" -v s="${secs:-0}" 'BEGIN { if (s > 0) printf "%d", n / s }')
  line="$name: ${execs:-?} runs in ${secs:-?} s (${rate:-?}/s), ${cov:-cov ?},"
  line+=" corpus $seeds seeds + $generated generated ($(stat -c %s "$archive" 2>/dev/null || echo 0)"
  line+=" bytes packed), exit $rc"
  summary+=("$line")
  if [ "$rc" -ne 0 ]; then
    failed+=("$name")
    grep -E '^==[0-9]+==ERROR|runtime error|SUMMARY|ws_read:|Test unit written' "$out/$name.log" | head -5
  fi
  echo "$line"
done
printf '%s\n' "=== fuzz-long summary" "${summary[@]}" | tee -a "$out/summary.txt"
if [ "${#failed[@]}" -gt 0 ]; then
  echo "findings in: ${failed[*]} (inputs in $out)"
  exit 1
fi
