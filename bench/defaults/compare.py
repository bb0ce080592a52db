"""The recommended defaults against scikit-learn's MLP on every data set.

Runs the estimators (TrelvoxClassifier, TrelvoxRegressor) with their defaults,
the front ends' table python/trelvox/defaults.json, but for the worker count,
under the same 5-fold cross-validation as baseline.py, reads baseline.json, and
prints a Markdown table: the library's score, scikit-learn's with hidden (32,)
and (100,), and the difference to the better of the two in points. Fit times
come from a timing pair run back to back on the whole data set, the library's
defaults and scikit-learn's (32,), so that both see the same load of the
machine.

usage: compare.py [baseline.json] [workers] [processes]
(workers: by default the front ends' default)
"""
import json
import os
import sys

import time
import warnings
from concurrent.futures import ProcessPoolExecutor

from sklearn.neural_network import MLPClassifier, MLPRegressor
from sklearn.pipeline import make_pipeline
from sklearn.preprocessing import StandardScaler

import datasets
import trelvox_fit  # noqa: F401  (finds the package and its library)
from evaluate import cross_validate
from trelvox import TrelvoxClassifier, TrelvoxRegressor, _defaults, _training


def defaults(task):
    """The settings of trelvox_fit for a task of the front ends' defaults table:
    "two_classes", "more_classes" or "regression"."""
    values = _defaults.TASKS[task]
    p = dict(hidden=[_defaults.HIDDEN_LEAST], iterations=values["iterations"],
             hidden_rule=(0, _defaults.HIDDEN_LEAST, _defaults.HIDDEN_MOST),
             hidden_per_output=_defaults.HIDDEN_PER_OUTPUT,
             alpha=values["learning_rate"], tol=values["tolerance"],
             init_range=_defaults.INIT_RANGE, seed=_defaults.SEED, chunk=500,
             scaling=_defaults.INPUT_SCALING)
    p["lambda"] = values["weight_decay"]
    if values["learning_rate_schedule"] == "adaptive":
        p["restore"] = (_training.chunk_length(values["iterations"]), _defaults.RATE_GROWTH,
                        _defaults.RATE_CUT)
    if task == "regression":
        p["target_range"] = (_defaults.TARGET_LOW, _defaults.TARGET_HIGH)
    return p


def fit_seconds(model, X, y):
    start = time.perf_counter()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        model.fit(X, y)
    return time.perf_counter() - start


def estimators(classification, workers):
    """The library's estimator with its defaults and scikit-learn's (32,)
    pipeline: factories of the two sides of a comparison."""
    kind, mlp = ((TrelvoxClassifier, MLPClassifier) if classification
                 else (TrelvoxRegressor, MLPRegressor))
    return (lambda: kind(n_workers=workers, random_state=_defaults.SEED),
            lambda: make_pipeline(StandardScaler(), mlp(hidden_layer_sizes=(32,), max_iter=3000,
                                                        random_state=0)))


def timing_pair(classification, X, y, workers):
    """Seconds of one fit of each side on the whole table, back to back."""
    ours, theirs = estimators(classification, workers)
    return fit_seconds(ours(), X, y), fit_seconds(theirs(), X, y)


def measure(task):
    classification, name, workers = task
    sets = datasets.classification_sets() if classification else datasets.regression_sets()
    X, y = next((X, y) for n, X, y in sets if n == name)
    score, _, iters = cross_validate(estimators(classification, workers)[0], X, y, classification)
    ours, theirs = timing_pair(classification, X, y, workers)
    return dict(name=name, shape=X.shape, classes=len(set(y)) if classification else "R²",
                score=score, iterations=iters, seconds=ours, sklearn_seconds=theirs)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    baseline_path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "baseline.json")
    workers = int(sys.argv[2]) if len(sys.argv) > 2 else _defaults.WORKERS
    processes = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    with open(baseline_path) as f:
        baseline = json.load(f)
    tasks = [(True, n, workers) for n, _, _ in datasets.classification_sets()]
    tasks += [(False, n, workers) for n, _, _ in datasets.regression_sets()]
    if os.environ.get("DATASETS"):
        tasks = [t for t in tasks if t[1] in os.environ["DATASETS"].split(",")]
    print("| data set | rows x cols | classes | trelvox | iterations | sklearn (32,) | "
          "sklearn (100,) | trelvox − best sklearn | s/fit trelvox | s/fit sklearn (32,) |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    with ProcessPoolExecutor(processes) as pool:
        for r in pool.map(measure, tasks):
            b = baseline[r["name"]]
            best = max(v["score"] for v in b.values())
            print(f"| {r['name']} | {r['shape'][0]}x{r['shape'][1]} | {r['classes']} | "
                  f"{r['score']:.4f} | {r['iterations']:.0f} | {b['32']['score']:.4f} | "
                  f"{b['100']['score']:.4f} | {100 * (r['score'] - best):+.1f} | "
                  f"{r['seconds']:.2f} | {r['sklearn_seconds']:.2f} |", flush=True)


if __name__ == "__main__":
    main()
