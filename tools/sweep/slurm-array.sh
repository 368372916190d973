#!/usr/bin/env bash
# Runs a sweep's grid as a Slurm job array: one `quillmark-cli sweep --task slurm` per array
# element, each writing its line to a file of its own, and a merge job after them that puts the
# lines in grid order, as the sweep itself prints them (but for the time).
#
#   tools/sweep/slurm-array.sh [-k K] [--wait] DIR SWEEP-OPTIONS... TRAINFILE
#   tools/sweep/slurm-array.sh --merge DIR COUNT      (the merge step; the merge job runs it)
#
# -k K runs at most K elements at once (--array=0-(N-1)%K); --wait returns once the merge is
# done and prints the lines. DIR must be a folder every node sees: it gets task-N.jsonl and
# task-N.err per element and, from the merge, lines.jsonl. sbatch takes its other settings
# from the environment as usual (SBATCH_PARTITION, SBATCH_TIMELIMIT, SBATCH_ACCOUNT, ...);
# $QUILLMARK_CLI names the tool when it is not on the nodes' PATH.
set -euo pipefail
self=$(readlink -f "$0")

if [ "${1:-}" = --merge ]; then
  dir=$2 count=$3
  missing=()
  for ((i = 0; i < count; i++)); do
    [ "$(wc -l <"$dir/task-$i.jsonl" 2>/dev/null || echo 0)" = 1 ] || missing+=("$i")
  done
  if [ ${#missing[@]} -ne 0 ]; then
    echo "$0: ${#missing[@]} of $count tasks gave no line (${missing[*]:0:20}); see $dir/task-N.err." >&2
    exit 1
  fi
  for ((i = 0; i < count; i++)); do cat "$dir/task-$i.jsonl"; done >"$dir/lines.jsonl.part"
  mv "$dir/lines.jsonl.part" "$dir/lines.jsonl"
  exit 0
fi

limit="" wait=""
while [ $# -gt 0 ]; do
  case "$1" in
    -k) limit="%$2"; shift 2 ;;
    --wait) wait=--wait; shift ;;
    *) break ;;
  esac
done
if [ $# -lt 2 ]; then
  echo "usage: $0 [-k K] [--wait] DIR SWEEP-OPTIONS... TRAINFILE" >&2
  exit 2
fi
dir=$(readlink -f "$1")
shift
cli=${QUILLMARK_CLI:-quillmark-cli}
count=$("$cli" sweep --tasks "$@")
mkdir -p "$dir"
rm -f "$dir"/task-*.jsonl "$dir"/task-*.err "$dir/lines.jsonl"

array=$(sbatch --parsable --job-name=quillmark-sweep --array="0-$((count - 1))$limit" \
  --output="$dir/task-%a.jsonl" --error="$dir/task-%a.err" <<JOB
#!/bin/bash
exec $(printf '%q ' "$cli" sweep --task slurm "$@")
JOB
)
array=${array%%;*}
merge=$(sbatch --parsable $wait --job-name=quillmark-merge --dependency="afterany:$array" \
  --output="$dir/merge.log" --wrap="$(printf '%q ' "$self" --merge "$dir" "$count")") || {
  [ -n "$wait" ] && cat "$dir/merge.log" >&2
  exit 1
}
if [ -n "$wait" ]; then
  cat "$dir/lines.jsonl"
else
  echo "array job $array ($count tasks), merge job ${merge%%;*}: the lines go to $dir/lines.jsonl" >&2
fi
