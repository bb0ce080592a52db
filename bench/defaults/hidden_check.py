"""Hidden layer shapes on the 10-class set: first cross-validation fold only, with the
classification defaults and learning rates 2 and 4. Prints data set, hidden sizes, alpha,
held-out accuracy and fit seconds."""
from concurrent.futures import ProcessPoolExecutor

import datasets
import trelvox_fit as tf
from compare import defaults
from evaluate import folds

NAME = "mc_3000x40_c10"


def run(args):
    hidden, alpha = args
    X, y = next((X, y) for n, X, y in datasets.classification_sets() if n == NAME)
    train, test = folds(X, y, True)[0]
    p = dict(defaults("more_classes"), hidden=hidden, hidden_rule=None, alpha=alpha, workers=1)
    model = tf.Classifier(**p).fit(X[train], y[train])
    return NAME, hidden, alpha, model.score(X[test], y[test]), model.fit_time_


if __name__ == "__main__":
    tasks = [(h, a) for h in ([32], [64], [32, 32]) for a in (2.0, 4.0)]
    with ProcessPoolExecutor(len(tasks)) as pool:
        for result in pool.map(run, tasks):
            print(*result, flush=True)
