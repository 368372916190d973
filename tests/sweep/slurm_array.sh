#!/usr/bin/env bash
# tools/sweep/slurm-array.sh on a one-node cluster: the merged lines of the job array equal
# the sweep's own. Skipped (77) without the Slurm and munge packages, or without root (or sudo
# without a password), which slurmd needs.
#   slurm_array.sh QUILLMARK-CLI MAKE-SAMPLES SOURCE-DIR
set -euo pipefail
cli=$1 samples=$2 src=$3
export PATH=$PATH:/usr/sbin:/sbin # the daemons, for a user whose PATH leaves them out
for p in munged slurmctld slurmd sbatch; do
  command -v "$p" >/dev/null || { echo "skipped: $p is not installed (slurm-wlm, munge)"; exit 77; }
done
# slurmd runs as root: a CI machine's user may become root through sudo without a password.
if [ "$(id -u)" != 0 ]; then
  command -v sudo >/dev/null && sudo -n true 2>/dev/null && exec sudo -n bash "$0" "$@"
  echo "skipped: slurmd runs as root"
  exit 77
fi
work=$(mktemp -d)
. "$src/tests/sweep/cluster.sh"
trap 'cluster_stop; rm -rf "$work"' EXIT
cluster_start "$work/cluster"

cd "$work"
"$samples" samples >/dev/null
cp samples/xor.pat .
grid=(--hidden 2,3 --rate 0.2,0.5 --seeds 1-3 --steps 300 --test xor.pat xor.pat)
export QUILLMARK_CLI=$cli
timeout 300 "$src/tools/sweep/slurm-array.sh" -k 3 --wait out "${grid[@]}" >array.jsonl
"$cli" sweep -q "${grid[@]}" >sweep.jsonl
timeless() { sed -E 's/"time":[0-9.e+-]+/"time":_/' "$1"; }
[ "$(wc -l <sweep.jsonl)" = 12 ]
diff <(timeless sweep.jsonl) <(timeless array.jsonl)
[ -s out/lines.jsonl ]
echo "the array's 12 lines equal the sweep's"
