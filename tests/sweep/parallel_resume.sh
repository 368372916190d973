#!/usr/bin/env bash
# tools/sweep/parallel.sh with GNU parallel: a grid of 40 runs stopped after 10 tasks and run
# again gives the sweep's own lines, and the tasks done before the stop are not run again.
# Skipped (77) without the parallel package.
#   parallel_resume.sh QUILLMARK-CLI MAKE-SAMPLES SOURCE-DIR
set -euo pipefail
cli=$1 samples=$2 src=$3
command -v parallel >/dev/null || { echo "skipped: GNU parallel is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$samples" samples >/dev/null
cp samples/xor.pat .
grid=(--hidden 2,3 --rate 0.2,0.5 --momentum 0.5,0.9 --seeds 1-5 --steps 300 --test xor.pat xor.pat)
export QUILLMARK_CLI=$cli
# Stopped as a user's Ctrl-C would stop it, but at a known point: once 10 tasks are done.
if PARALLEL="-j 2 --halt now,done=10" timeout 300 "$src/tools/sweep/parallel.sh" out "${grid[@]}" \
  >first.jsonl 2>first.err; then
  echo "the stopped run should have failed"
  exit 1
fi
grep -q "tasks gave no line yet" first.err
[ ! -s first.jsonl ]
done_first=$(awk 'NR > 1 && $7 == 0 && $8 == 0 {print $1}' out/joblog | sort -n)
[ "$(echo "$done_first" | wc -l)" -ge 10 ]
[ "$(echo "$done_first" | wc -l)" -lt 40 ]
PARALLEL="-j 2" timeout 300 "$src/tools/sweep/parallel.sh" out "${grid[@]}" >merged.jsonl
"$cli" sweep -q "${grid[@]}" >sweep.jsonl
timeless() { sed -E 's/"time":[0-9.e+-]+/"time":_/' "$1"; }
[ "$(wc -l <sweep.jsonl)" = 40 ]
diff <(timeless sweep.jsonl) <(timeless merged.jsonl)
# Each task that was done before the stop ran once.
for seq in $done_first; do
  [ "$(awk -v s="$seq" 'NR > 1 && $1 == s' out/joblog | wc -l)" = 1 ] || { echo "task $seq ran again"; exit 1; }
done
echo "resumed: the 40 merged lines equal the sweep's; $(echo "$done_first" | wc -l) tasks were not run again"
