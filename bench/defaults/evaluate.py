"""Shared measurement: 5-fold cross-validation with fixed folds, mean score and fit time."""
import time
import warnings

import numpy as np
from sklearn.model_selection import KFold, StratifiedKFold

FOLDS = 5
FOLD_SEED = 0


def folds(X, y, classification):
    kind = StratifiedKFold if classification else KFold
    return list(kind(n_splits=FOLDS, shuffle=True, random_state=FOLD_SEED).split(X, y))


def cross_validate(make, X, y, classification):
    """make() returns an unfitted model with fit/score. Mean score, mean fit seconds, and
    the mean of the model's n_iter_ where it has one."""
    scores, times, iters = [], [], []
    for train, test in folds(X, y, classification):
        model = make()
        start = time.perf_counter()
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            model.fit(X[train], y[train])
        times.append(time.perf_counter() - start)
        scores.append(model.score(X[test], y[test]))
        last = model.steps[-1][1] if hasattr(model, "steps") else model
        iters.append(getattr(last, "n_iter_", np.nan))
    return float(np.mean(scores)), float(np.mean(times)), float(np.nanmean(iters))
