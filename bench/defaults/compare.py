"""The recommended defaults against scikit-learn's MLP on every data set.

Runs the library with the defaults below under the same 5-fold cross-validation
as baseline.py, reads baseline.json, and prints a Markdown table: the library's
score and fit time, scikit-learn's best of hidden (32,) and (100,) with its fit
time, and the difference in points.

usage: compare.py [baseline.json] [workers]
"""
import json
import os
import sys

import datasets
import trelvox_fit as tf
from evaluate import cross_validate

CLASSIFIER_DEFAULTS = dict(hidden=[32], iterations=2000, alpha=4.0, tol=0.0, init_range=0.5,
                           seed=1, chunk=100)
CLASSIFIER_DEFAULTS["lambda"] = 0.0
REGRESSOR_DEFAULTS = dict(hidden=[32], iterations=2000, alpha=4.0, tol=0.0, init_range=0.5,
                          seed=1, chunk=100, target_range=(0.1, 0.9))
REGRESSOR_DEFAULTS["lambda"] = 0.0


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    baseline_path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "baseline.json")
    workers = int(sys.argv[2]) if len(sys.argv) > 2 else 4
    with open(baseline_path) as f:
        baseline = json.load(f)
    print("| data set | rows x cols | classes | trelvox | s/fit | iterations | "
          "sklearn (32,) | sklearn (100,) | s/fit (best) | trelvox - best sklearn |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for classification, sets, defaults, kind in (
            (True, datasets.classification_sets(), CLASSIFIER_DEFAULTS, tf.Classifier),
            (False, datasets.regression_sets(), REGRESSOR_DEFAULTS, tf.Regressor)):
        for name, X, y in sets:
            p = dict(defaults, workers=workers)
            score, seconds, iters = cross_validate(lambda: kind(**p), X, y, classification)
            b = baseline[name]
            best = max(b.values(), key=lambda r: r["score"])
            classes = len(set(y)) if classification else "R²"
            print(f"| {name} | {X.shape[0]}x{X.shape[1]} | {classes} | {score:.4f} | "
                  f"{seconds:.2f} | {iters:.0f} | {b['32']['score']:.4f} | "
                  f"{b['100']['score']:.4f} | {best['seconds']:.2f} | "
                  f"{100 * (score - best['score']):+.1f} |", flush=True)


if __name__ == "__main__":
    main()
