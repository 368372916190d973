#!/usr/bin/env bash
# What a task costs through each engine: a grid of 1000 runs of 10 steps (so that process start
# and file reading dominate) through the tool's own sweep, GNU parallel (tools/sweep/parallel.sh)
# and a Slurm job array on a one-node cluster of its own (tools/sweep/slurm-array.sh), each on
# the same two cores; and `report` on a million lines. Needs hyperfine, parallel, slurm-wlm and
# munge, and root for slurmd.
#
#   bench/sweep-engines.sh BUILD-DIR [CORES]        e.g. bench/sweep-engines.sh build 4,5
set -euo pipefail
build=$(readlink -f "$1")
cores=${2:-0,1}
src=$(cd "$(dirname "$0")/.." && pwd)
cli=$build/cli/quillmark-cli
export QUILLMARK_CLI=$cli
work=$(mktemp -d)
. "$src/tests/sweep/cluster.sh"
trap 'cluster_stop; rm -rf "$work"' EXIT
cd "$work"
"$build/tools/samples/make_samples" samples >/dev/null
cp samples/xor.pat .
grid="--new 2-2-1 --steps 10 --seeds 1-1000 xor.pat"
# Everything from here on, the cluster's daemons and the tasks they start included, on CORES.
taskset -cp "$cores" $$ >/dev/null

hyperfine --warmup 1 --runs 5 --export-json own-and-parallel.json \
  "$cli sweep -j 2 -q $grid > /dev/null" \
  "rm -rf p && PARALLEL='-j 2' $src/tools/sweep/parallel.sh p $grid > /dev/null" \
  "$cli sweep --task 500 $grid > /dev/null"

# Two tasks at once, as -j 2 above.
cluster_start "$work/cluster" 2
hyperfine --runs 2 --export-json slurm.json \
  "$src/tools/sweep/slurm-array.sh --wait s $grid > /dev/null"

# A million lines: 20 settings of 50 000 seeds, made from one real line.
line=$("$cli" sweep --task 0 --hidden 3 --rate 0.2 --seeds 1 --steps 10 xor.pat)
awk -v line="$line" 'BEGIN {
  for (h = 2; h <= 5; h++) for (r = 1; r <= 5; r++) for (s = 1; s <= 50000; s++) {
    l = line; sub(/"sizes":"2-3-1"/, "\"sizes\":\"2-" h "-1\"", l); sub(/"rate":0.2/, "\"rate\":0." r, l)
    sub(/"seed":1,/, "\"seed\":" s ",", l); print l } }' >million.jsonl
wc -l million.jsonl
hyperfine --warmup 1 --runs 5 --export-json report.json "$cli report million.jsonl > /dev/null"
cp ./*.json "$build/" 2>/dev/null || true
