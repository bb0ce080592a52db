"""scikit-learn's MLPClassifier / MLPRegressor, standardised inputs, adam, run to convergence.

Writes baseline.json: for every data set and both hidden sizes (32,) and (100,) the
cross-validated score and fit time. DATASETS=a,b measures those alone and keeps the
file's other entries.
"""
import json
import os
import sys

from sklearn.neural_network import MLPClassifier, MLPRegressor
from sklearn.pipeline import make_pipeline
from sklearn.preprocessing import StandardScaler

import datasets
from evaluate import cross_validate

HIDDEN = [(32,), (100,)]


def main(out_path):
    only = os.environ.get("DATASETS", "").split(",") if os.environ.get("DATASETS") else None
    results = {}
    if only and os.path.exists(out_path):
        with open(out_path) as f:
            results = json.load(f)
    for classification, sets in ((True, datasets.classification_sets()),
                                 (False, datasets.regression_sets())):
        for name, X, y in sets:
            if only and name not in only:
                continue
            row = {}
            for hidden in HIDDEN:
                def make():
                    mlp = (MLPClassifier if classification else MLPRegressor)(
                        hidden_layer_sizes=hidden, max_iter=3000, random_state=0)
                    model = make_pipeline(StandardScaler(), mlp)
                    return model
                score, seconds, _ = cross_validate(make, X, y, classification)
                row[str(hidden[0])] = {"score": score, "seconds": seconds}
                print(f"{name:18s} hidden {hidden[0]:4d}: {score:.4f} {seconds:6.2f} s",
                      flush=True)
            results[name] = row
    with open(out_path, "w") as f:
        json.dump(results, f, indent=1)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__),
                                                            "baseline.json"))
