"""The estimators' defaults beside scikit-learn's MLPClassifier and MLPRegressor.

For each data set (scikit-learn's bundled small sets and a few made ones):
5-fold cross-validated accuracy (classification) or R² (regression), with
the same folds for every model:
- TrelvoxClassifier / TrelvoxRegressor with their defaults, random_state=0;
- MLPClassifier / MLPRegressor with their defaults after a StandardScaler,
  random_state=0, and the same with max_iter=2000 so that adam converges.
Prints a Markdown table; the last column is Trelvox minus the better MLP, in
points.

usage: compare_mlp.py [DATA_SET ...]
"""
import sys
import time
import warnings

import numpy as np
from sklearn import datasets
from sklearn.exceptions import ConvergenceWarning
from sklearn.model_selection import KFold, StratifiedKFold, cross_val_score
from sklearn.neural_network import MLPClassifier, MLPRegressor
from sklearn.pipeline import make_pipeline
from sklearn.preprocessing import StandardScaler

from trelvox import TrelvoxClassifier, TrelvoxRegressor


def data_sets():
    yield "iris", True, *datasets.load_iris(return_X_y=True)
    yield "wine", True, *datasets.load_wine(return_X_y=True)
    yield "breast_cancer", True, *datasets.load_breast_cancer(return_X_y=True)
    yield "digits", True, *datasets.load_digits(return_X_y=True)
    yield "made 1000x20, 4 classes", True, *datasets.make_classification(
        n_samples=1000, n_features=20, n_informative=10, n_classes=4, random_state=1)
    yield "moons 1000", True, *datasets.make_moons(n_samples=1000, noise=0.25, random_state=2)
    yield "diabetes", False, *datasets.load_diabetes(return_X_y=True)
    yield "friedman1 1000", False, *datasets.make_friedman1(n_samples=1000, noise=1.0,
                                                            random_state=3)
    yield "made 1000x10 regression", False, *datasets.make_regression(
        n_samples=1000, n_features=10, n_informative=6, noise=10.0, random_state=4)


def score(model, X, y, classification):
    folds = (StratifiedKFold if classification else KFold)(5, shuffle=True, random_state=0)
    start = time.perf_counter()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", ConvergenceWarning)
        scores = cross_val_score(model, X, y, cv=folds)
    return scores.mean(), (time.perf_counter() - start) / 5


def main(names):
    print("| data set | rows x cols | Trelvox | s/fit | MLP defaults | MLP max_iter=2000 | "
          "s/fit | Trelvox - best MLP |")
    print("|---|---|---|---|---|---|---|---|")
    for name, classification, X, y in data_sets():
        if names and name not in names:
            continue
        ours, mlp = ((TrelvoxClassifier, MLPClassifier) if classification
                     else (TrelvoxRegressor, MLPRegressor))
        trelvox_score, trelvox_time = score(ours(random_state=0), X, y, classification)
        default_score, _ = score(make_pipeline(StandardScaler(), mlp(random_state=0)),
                                 X, y, classification)
        long_score, long_time = score(
            make_pipeline(StandardScaler(), mlp(max_iter=2000, random_state=0)),
            X, y, classification)
        best = max(default_score, long_score)
        print(f"| {name} | {X.shape[0]}x{X.shape[1]} | {trelvox_score:.4f} | "
              f"{trelvox_time:.2f} | {default_score:.4f} | {long_score:.4f} | "
              f"{long_time:.2f} | {100 * (trelvox_score - best):+.1f} |", flush=True)


if __name__ == "__main__":
    main(sys.argv[1:])
