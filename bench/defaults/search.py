"""Searches the library's training settings over every data set.

Each task is one setting on one data set: 5-fold cross-validation, training in
chunks and scoring the held-out fold at every checkpoint, so that one run
measures several iteration counts. Appends one JSON line per task to the output.

usage: search.py OUT.jsonl classification|regression GRID_NAME [processes]
"""
import itertools
import os
import json
import sys
import time
from concurrent.futures import ProcessPoolExecutor

import numpy as np

import datasets
import trelvox_fit as tf
from evaluate import folds

CHECKPOINTS = [int(c) for c in os.environ.get("CHECKPOINTS", "250,500,1000,2000,3000").split(",")]
WORKERS = 2

GRIDS = {
    "alpha": dict(hidden=[[32]], alpha=[0.5, 1, 2, 4, 8], lam=[0.0], init_range=[0.5],
                  target_range=[(0.1, 0.9)]),
    "shape": dict(hidden=[[16], [64], [32, 16]], alpha=[1, 4], lam=[0.0], init_range=[0.5],
                  target_range=[(0.1, 0.9)]),
    "long": dict(hidden=[[32], [64]], alpha=[2, 4], lam=[0.0], init_range=[0.5],
                 target_range=[(0.1, 0.9)]),
    "init4": dict(hidden=[[32]], alpha=[4], lam=[0.0, 0.01], init_range=[0.1, 1.0],
                  target_range=[(0.1, 0.9)]),
    "init": dict(hidden=[[32]], alpha=[4], lam=[0.0], init_range=[0.1, 1.0, 2.0],
                 target_range=[(0.1, 0.9)]),
    "decay": dict(hidden=[[32]], alpha=[4], lam=[0.01, 0.04, 0.16], init_range=[0.5],
                  target_range=[(0.1, 0.9)]),
    "target": dict(hidden=[[32]], alpha=[2, 4], lam=[0.0], init_range=[0.5],
                   target_range=[(0.0, 1.0), (0.2, 0.8)]),
}


def run(task):
    kind, name, setting = task
    classification = kind == "classification"
    sets = datasets.classification_sets() if classification else datasets.regression_sets()
    X, y = next((X, y) for n, X, y in sets if n == name)
    scores = {c: [] for c in CHECKPOINTS}
    seconds = {c: [] for c in CHECKPOINTS}
    for train, test in folds(X, y, classification):
        p = dict(hidden=setting["hidden"], alpha=setting["alpha"], init_range=setting["init_range"],
                 iterations=CHECKPOINTS[-1], tol=0.0, chunk=CHECKPOINTS[0], workers=WORKERS, seed=1,
                 target_range=tuple(setting["target_range"]))
        p["lambda"] = setting["lam"]
        model = (tf.Classifier if classification else tf.Regressor)(**p)
        start = time.perf_counter()
        scoring = [0.0]  # seconds spent scoring, left out of the fit times

        def checkpoint(net, done):
            if done in scores:
                t = time.perf_counter()
                seconds[done].append(t - start - scoring[0])
                model.net = net
                scores[done].append(model.score(X[test], y[test]))
                scoring[0] += time.perf_counter() - t

        model.fit(X[train], y[train], on_checkpoint=checkpoint)
    return dict(kind=kind, data=name, setting=setting,
                scores={c: float(np.mean(v)) for c, v in scores.items()},
                seconds={c: float(np.mean(v)) for c, v in seconds.items()})


def settings(grid):
    g = GRIDS[grid]
    for h, a, l, i, t in itertools.product(g["hidden"], g["alpha"], g["lam"], g["init_range"],
                                           g["target_range"]):
        yield dict(hidden=h, alpha=a, lam=l, init_range=i, target_range=list(t))


def main():
    out, kind, grid = sys.argv[1:4]
    processes = int(sys.argv[4]) if len(sys.argv) > 4 else 6
    sets = datasets.classification_sets() if kind == "classification" else datasets.regression_sets()
    # Largest data sets first, so the pool ends evenly.
    names = [n for n, X, _ in sorted(sets, key=lambda s: -s[1].size)]
    if os.environ.get("DATASETS"):
        names = [n for n in names if n in os.environ["DATASETS"].split(",")]
    tasks = [(kind, n, s) for s in settings(grid) for n in names]
    with ProcessPoolExecutor(processes) as pool, open(out, "a") as f:
        for result in pool.map(run, tasks):
            f.write(json.dumps(result) + "\n")
            f.flush()
            print(result["data"], result["setting"],
                  {c: round(v, 4) for c, v in result["scores"].items()}, flush=True)


if __name__ == "__main__":
    main()
