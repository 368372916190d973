#!/usr/bin/python3
"""One worker of an Optuna study over quillmark-cli trainings, through ask and tell.

    optuna-worker.py --journal FILE --study NAME --trials K --seed S [search options]
                     -- TRAIN-OPTIONS... TRAINFILE

Each trial asks the study for a hidden layer size, a learning rate and a momentum, trains the
one run of `quillmark-cli sweep --hidden H --rate R --momentum M --seeds S ... --task 0` (the
same line `train` gives for them), and tells the study its test right count (with --test),
else its right count, else its error (--objective says which). Workers on several machines
share the study through one journal file in a shared folder (JournalFileStorage): no database
server. Start as many workers as you like, each runs K trials. $QUILLMARK_CLI names the tool
when it is not on the PATH.
"""

import argparse
import json
import os
import subprocess
import sys

import warnings

import optuna
from optuna.storages import JournalFileStorage, JournalStorage
from optuna.trial import TrialState

try:
    from optuna.storages._journal.file import get_lock_file
except ImportError:  # moved in later releases, which read the journal safely themselves
    get_lock_file = None


class LockedJournalFile(JournalFileStorage):
    """The journal file, read under the lock its writers take.

    Before Optuna 3.6 a reader that meets a line still being written, with a whole line after
    it, stops with JSONDecodeError (optuna issue 5138): with four workers on one machine that
    ends a worker now and then. Taking the writers' lock for reads rules it out.
    """

    def read_logs(self, log_number_from):
        if get_lock_file is None:
            return super().read_logs(log_number_from)
        with get_lock_file(self._lock):
            return super().read_logs(log_number_from)



def span(text, kind):
    lo, _, hi = text.partition(":")
    return kind(lo), kind(hi)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--journal", required=True, help="the study's journal file, shared by all workers")
    p.add_argument("--study", required=True, help="the study's name")
    p.add_argument("--trials", type=int, required=True, help="trials this worker runs")
    p.add_argument("--seed", required=True, help="the seed of every training, so that values repeat")
    p.add_argument("--hidden", default="2:64", help="smallest:largest hidden layer (default 2:64)")
    p.add_argument("--rate", default="0.01:1", help="learning rates, on a log scale (default 0.01:1)")
    p.add_argument("--momentum", default="0:0.95", help="momentums (default 0:0.95)")
    p.add_argument("--objective", choices=["test_right", "right", "error"],
                   help="what the study optimizes (default test_right with --test, else right)")
    p.add_argument("rest", nargs=argparse.REMAINDER, help="-- then train options and the training file")
    a = p.parse_args()
    rest = a.rest[1:] if a.rest[:1] == ["--"] else a.rest
    if not rest:
        p.error("give the train options and the training file after --")
    objective = a.objective or ("test_right" if "--test" in rest else "right")
    direction = "minimize" if objective == "error" else "maximize"
    cli = os.environ.get("QUILLMARK_CLI", "quillmark-cli")

    optuna.logging.set_verbosity(optuna.logging.WARNING)
    # The journal storage is new in 3.1, and says so on every start.
    warnings.filterwarnings("ignore", category=optuna.exceptions.ExperimentalWarning)
    storage = JournalStorage(LockedJournalFile(a.journal))
    study = optuna.create_study(study_name=a.study, storage=storage, direction=direction, load_if_exists=True)
    hidden, rate, momentum = span(a.hidden, int), span(a.rate, float), span(a.momentum, float)
    for _ in range(a.trials):
        trial = study.ask()
        h = trial.suggest_int("hidden", *hidden)
        r = trial.suggest_float("rate", *rate, log=True)
        m = trial.suggest_float("momentum", *momentum)
        # repr gives the shortest text of the double, which the tool reads back exactly.
        command = [cli, "sweep", "--hidden", str(h), "--rate", repr(r), "--momentum", repr(m),
                   "--seeds", a.seed, "--task", "0"] + rest
        run = subprocess.run(command, stdout=subprocess.PIPE, text=True)
        try:
            line = json.loads(run.stdout)
        except ValueError:
            line = None
        if run.returncode != 0 or line is None or line.get("failed") or line.get(objective) is None:
            print(f"trial {trial.number}: the run gave no {objective} (status {run.returncode})", file=sys.stderr)
            study.tell(trial, state=TrialState.FAIL)
            continue
        trial.set_user_attr("line", run.stdout.strip())
        study.tell(trial, float(line[objective]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
