"""Fit times alone: the estimators' defaults against scikit-learn's (32,)
pipeline, compare.py's timing pair, one data set at a time so that the
8-worker fits have the machine to themselves. Run it on an idle machine;
fit times under load say little (see README.md).

usage: fit_times.py [rounds] [workers]
"""
import os
import statistics
import sys

import datasets
from compare import timing_pair
from trelvox import _defaults


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 2
    workers = int(sys.argv[2]) if len(sys.argv) > 2 else _defaults.WORKERS
    sets = [(True, n, X, y) for n, X, y in datasets.classification_sets()]
    sets += [(False, n, X, y) for n, X, y in datasets.regression_sets()]
    if os.environ.get("DATASETS"):
        sets = [s for s in sets if s[1] in os.environ["DATASETS"].split(",")]
    for round_number in range(1, rounds + 1):
        ours_all, theirs_all, ratios = [], [], []
        for classification, name, X, y in sets:
            ours, theirs = timing_pair(classification, X, y, workers)
            ours_all.append(ours)
            theirs_all.append(theirs)
            ratios.append(ours / theirs)
            print(f"round {round_number} {name:16s} trelvox {ours:7.2f} s  "
                  f"sklearn {theirs:7.2f} s  ratio {ours / theirs:5.2f}", flush=True)
        print(f"round {round_number}: median trelvox {statistics.median(ours_all):.2f} s, "
              f"sklearn {statistics.median(theirs_all):.2f} s, median per-set ratio "
              f"{statistics.median(ratios):.2f}, faster on {sum(r < 1 for r in ratios)} of "
              f"{len(ratios)}", flush=True)


if __name__ == "__main__":
    main()
