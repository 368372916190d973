#!/usr/bin/env bash
# Builds the three readers' fuzz targets (clang, libFuzzer, ASan and UBSan) in build-fuzz/ and
# runs them side by side for MINUTES minutes, one process each, then prints per reader the
# executions, coverage, corpus size and findings.
#
#   tools/fuzz.sh MINUTES
#
# New inputs go to build-fuzz/corpus/<reader>/ (fuzz/corpus/<reader>/ and
# fuzz/regressions/<reader>/ are read as seeds), findings to build-fuzz/findings/<reader>/,
# the full logs to build-fuzz/logs/. A run keeps going after a finding; copy a finding's file to
# fuzz/regressions/<reader>/ once it is mended, so the test suite replays it. To keep what a
# run found, merge it into a copy of the seed folder (fuzz_<reader>file -merge=1 COPY FOUND)
# and add the files the merge put there to fuzz/corpus/<reader>/ as grown-<hash>.
set -euo pipefail
cd "$(dirname "$0")/.."

minutes=${1:-}
if ! [[ "$minutes" =~ ^[0-9]+$ ]] || [ "$minutes" -lt 1 ]; then
  echo "usage: $0 MINUTES" >&2
  exit 2
fi

packages=(cmake ninja-build clang-14 libclang-rt-14-dev qt6-base-dev libgl-dev)
tools/need-packages.sh "${packages[@]}"

out=${FUZZ_BUILD:-build-fuzz} # another folder lets a run go on while this one is rebuilt
cmake -S . -B "$out" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DQM_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$out" -j"${JOBS:-$(( $(nproc) < 6 ? $(nproc) : 6 ))}" --target fuzz_netfile fuzz_patternfile fuzz_letterfile

# The memory check's budget, well below the malloc and RSS limits below: a network it lets
# through fits, so an allocation that breaks a limit is a finding, not a huge header.
export QM_FUZZ_BUDGET_MB=${QM_FUZZ_BUDGET_MB:-384}
readers=(net pattern letter)
pids=()
for r in "${readers[@]}"; do
  mkdir -p "$out/corpus/$r" "$out/findings/$r" "$out/logs" "fuzz/regressions/$r"
  "$out/fuzz/fuzz_${r}file" "$out/corpus/$r" "fuzz/corpus/$r" "fuzz/regressions/$r" \
    -dict=fuzz/hostile-doubles.dict -max_total_time=$((minutes * 60)) \
    -rss_limit_mb=2048 -malloc_limit_mb=512 -timeout=5 -report_slow_units=1 \
    -fork=1 -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
    -artifact_prefix="$out/findings/$r/" >"$out/logs/$r.log" 2>&1 &
  pids+=($!)
done
echo "fuzzing ${readers[*]} for $minutes minutes (logs in $out/logs/)"
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done

printf '\n%-8s %12s %8s %8s %8s %9s\n' reader executions cov ft corpus findings
for r in "${readers[@]}"; do
  # Fork mode's status lines: "#N: cov: C ft: F corp: K exec/s: E oom/timeout/crash: ..."
  last=$(grep -E '^#[0-9]+: cov: ' "$out/logs/$r.log" | tail -1 || true)
  execs=$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$last")
  cov=$(sed -E 's/.* cov: ([0-9]+).*/\1/' <<<"$last")
  ft=$(sed -E 's/.* ft: ([0-9]+).*/\1/' <<<"$last")
  corpus=$(find "$out/corpus/$r" -type f | wc -l)
  findings=$(find "$out/findings/$r" -type f | wc -l)
  printf '%-8s %12s %8s %8s %8s %9s\n' "$r" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$corpus" "$findings"
done
for r in "${readers[@]}"; do
  find "$out/findings/$r" -type f -printf "  $r finding: %p\n"
done
# A crash or a leak fails the run; a slow input or one over the memory limit is shown above
# but depends on the machine.
if [ -n "$(find "$out/findings" -type f \( -name 'crash-*' -o -name 'leak-*' \) -print -quit)" ]; then
  status=1
fi
exit "$status"
