#!/usr/bin/env bash
# tools/sweep/optuna-worker.py: four workers at once share a 20-trial study on one journal
# file; it finishes, and every trial's value is what `train` gives alone for its settings.
# Skipped (77) without the python3-optuna package.
#   optuna_study.sh QUILLMARK-CLI MAKE-SAMPLES SOURCE-DIR
set -euo pipefail
cli=$1 samples=$2 src=$3
/usr/bin/python3 -c 'import optuna.storages' 2>/dev/null || { echo "skipped: python3-optuna is not installed"; exit 77; }
work=$(mktemp -d)
pids=()
cleanup() {
  status=$?
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  # A failing worker says why only on its own standard error.
  [ "$status" -eq 0 ] || tail -n 20 "$work"/worker-*.err 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
"$samples" samples >/dev/null
cp samples/xor.pat .
export QUILLMARK_CLI=$cli
for w in 1 2 3 4; do
  timeout 300 /usr/bin/python3 "$src/tools/sweep/optuna-worker.py" --journal study.log --study xor --trials 5 \
    --seed 3 --hidden 2:6 --rate 0.1:2 -- --steps 300 --test xor.pat xor.pat 2>"worker-$w.err" &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p"; done
pids=()
/usr/bin/python3 - "$cli" <<'PY'
import json, subprocess, sys, warnings
import optuna
warnings.filterwarnings("ignore", category=optuna.exceptions.ExperimentalWarning)
from optuna.storages import JournalFileStorage, JournalStorage
cli = sys.argv[1]
study = optuna.load_study(study_name="xor", storage=JournalStorage(JournalFileStorage("study.log")))
trials = study.get_trials()
assert len(trials) == 20, f"{len(trials)} trials"
for t in trials:
    assert t.state == optuna.trial.TrialState.COMPLETE, f"trial {t.number}: {t.state}"
    p = t.params
    alone = subprocess.run([cli, "train", "--new", f"2-{p['hidden']}-1", "--rate", repr(p["rate"]), "--momentum",
                            repr(p["momentum"]), "--seed", "3", "--steps", "300", "--test", "xor.pat", "--no-save",
                            "--json", "xor.pat"], stdout=subprocess.PIPE, text=True, check=True)
    line = json.loads(alone.stdout)
    assert t.value == line["test_right"], f"trial {t.number}: {t.value} != {line['test_right']}"
    told = json.loads(t.user_attrs["line"])
    for key in line:
        if key != "time":
            assert told[key] == line[key], f"trial {t.number}: {key} {told[key]} != {line[key]}"
print(f"20 trials by 4 workers, each the value train gives alone; best {study.best_value}")
PY
