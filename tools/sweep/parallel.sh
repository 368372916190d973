#!/usr/bin/env bash
# Runs a sweep's grid as GNU parallel jobs, one `quillmark-cli sweep --task N` each, and prints
# the lines of all its runs in grid order, as the sweep itself prints them (but for the time).
#
#   tools/sweep/parallel.sh DIR SWEEP-OPTIONS... TRAINFILE
#
# DIR keeps each task's line (DIR/tasks/1/N/stdout) and parallel's job log (DIR/joblog). Run
# the same command again after an interruption: the tasks that gave their lines are skipped
# (--joblog with --resume-failed), the others run again. Options for parallel go in
# $PARALLEL, as parallel reads them: -j 8, or -S 4/alpha,4/beta for other machines (each
# needs quillmark-cli and the files, through a shared folder or --basefile). $QUILLMARK_CLI
# names the tool when it is not on the PATH.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 DIR SWEEP-OPTIONS... TRAINFILE" >&2
  exit 2
fi
dir=$1
shift
cli=${QUILLMARK_CLI:-quillmark-cli}
count=$("$cli" sweep --tasks "$@")
mkdir -p "$dir"
# -q passes every word to the task as it is; the lines go to DIR, not to the terminal.
status=0
seq 0 $((count - 1)) |
  parallel --joblog "$dir/joblog" --resume-failed --results "$dir/tasks" -q "$cli" sweep --task '{}' "$@" \
    >/dev/null || status=$?
# The lines once every task has given its own, in grid order.
missing=0
for ((i = 0; i < count; i++)); do
  [ -s "$dir/tasks/1/$i/stdout" ] || missing=$((missing + 1))
done
if [ $missing -ne 0 ]; then
  echo "$0: $missing of $count tasks gave no line yet; run the same command again to resume." >&2
  exit 1
fi
for ((i = 0; i < count; i++)); do cat "$dir/tasks/1/$i/stdout"; done
exit $status
