"""Training schedules and input scalings against each other on every data set.

Each variant is the front ends' defaults (the table as compare.defaults reads it
when the run starts: the first rounds ran from older defaults, see the README) with
some settings changed; every
(variant, data set) pair is scored under the same 5-fold cross-validation as
baseline.py and appended as a JSON line to OUT. summarize_variants() then prints
per variant the mean and worst difference to scikit-learn's better MLP, in
points, and the median fit time.

usage: variants.py OUT.jsonl [processes] [variant,...]
       variants.py --summary OUT.jsonl [baseline.json]
"""
import json
import os
import statistics
import sys
from concurrent.futures import ProcessPoolExecutor

import datasets
import trelvox_fit as tf
from compare import defaults
from evaluate import cross_validate
from trelvox import _defaults, _training

# Bold driver: every 50 iterations the rate grows by 10% while norma falls and
# is halved when it rises.
ADAPT = (50, 1.1, 0.5)
RESTORE = (25, 1.1, 0.5)
RC = {"restore": RESTORE, "scaling": "centred"}
RCH10 = {"restore": RESTORE, "scaling": "centred", "hidden_rule": (0, 32, 128),
         "hidden_per_output": 10}
VARIANTS = {
    "fixed_minmax": {},
    "fixed_standard": {"scaling": "standard"},
    "adapt_minmax": {"adapt": ADAPT},
    "adapt_standard": {"adapt": ADAPT, "scaling": "standard"},
    # Fixed rates below the two-class default of 4.
    "fixed_rate2": {"alpha": 2.0},
    "fixed_rate1": {"alpha": 1.0},
    "adapt_from2": {"alpha": 2.0, "adapt": ADAPT},
    # Weight decay below the classifiers' default of 0.01.
    "decay0.001": {"lambda": 0.001},
    "decay0": {"lambda": 0.0},
    # Inputs to -1..1 by their range.
    "fixed_centred": {"scaling": "centred"},
    # Adaptive with the weights restored: every 25 iterations the rate grows by 10%
    # while J falls within the chunk; a chunk that raised J is undone and the rate halved.
    "restore_minmax": {"restore": RESTORE},
    "restore_centred": {"restore": RESTORE, "scaling": "centred"},
    "restore_standard": {"restore": RESTORE, "scaling": "standard"},
    # Early stopping on a tenth held out, 500 iterations' patience, checked every 25.
    "es_minmax": {"validation": 0.1, "patience": 500, "chunk": 25},
    "es_standard": {"validation": 0.1, "patience": 500, "chunk": 25, "scaling": "standard"},
    "restore_standard_es": {"restore": RESTORE, "scaling": "standard", "validation": 0.1,
                            "patience": 500},
    # More hidden units: 64 everywhere, or 10 per output (at least 32).
    "hidden64": {"hidden": [64], "hidden_rule": None},
    "restore_centred_h10": {"restore": RESTORE, "scaling": "centred",
                            "hidden_rule": (0, 32, 128), "hidden_per_output": 10},
    # Second round: weight decay and the rate's growth for classes, decay, rate and
    # early stopping for regression, all with centred inputs.
    "rc_h10_d003": dict(RCH10, **{"lambda": 0.003}, only="classification"),
    "rc_h10_d01": dict(RCH10, **{"lambda": 0.01}, only="classification"),
    "rc_h10_g105": dict(RCH10, restore=(25, 1.05, 0.5), only="classification"),
    "fc_d0001": {"scaling": "centred", "lambda": 0.0001, "only": "regression"},
    "fc_d001": {"scaling": "centred", "lambda": 0.001, "only": "regression"},
    "fc_d01": {"scaling": "centred", "lambda": 0.01, "only": "regression"},
    "fc_rate1": {"scaling": "centred", "alpha": 1.0, "only": "regression"},
    "fc_es": {"scaling": "centred", "validation": 0.1, "patience": 500, "chunk": 25,
              "only": "regression"},
    # Third round: two classes, where centred inputs overfit the noisy sets.
    "rc2_rate2": dict(RC, alpha=2.0, only="two_classes"),
    "rc2_rate1": dict(RC, alpha=1.0, only="two_classes"),
    "rc2_es": dict(RC, validation=0.1, patience=500, only="two_classes"),
    "rc2_rate2_d01": dict(RC, alpha=2.0, only="two_classes", **{"lambda": 0.01}),
    "rc2_i2000": dict(RC, iterations=2000, only="two_classes"),
    "fc2_rate2": dict(scaling="centred", alpha=2.0, only="two_classes"),
    "fc_rate15": {"scaling": "centred", "alpha": 1.5, "only": "regression"},
    "fc_rate05": {"scaling": "centred", "alpha": 0.5, "only": "regression"},
    "rc_rate1": dict(RC, alpha=1.0, only="regression"),
    # Fourth round: the table as chosen (python/trelvox/defaults.json), with fewer
    # iterations: the adaptive schedule's chunks are a 200th of the run.
    "table_i5000": {},
    "table_i3000": {"iterations": 3000},
    "table_i2000": {"iterations": 2000},
}
WORKERS = int(os.environ.get("WORKERS", "1"))


def run(task):
    variant, classification, name = task
    sets = datasets.classification_sets() if classification else datasets.regression_sets()
    X, y = next((X, y) for n, X, y in sets if n == name)
    task = _defaults.classifier_task(len(set(y.tolist()))) if classification else "regression"
    p = dict(defaults(task), workers=WORKERS)
    p.update(VARIANTS[variant])
    if p.get("restore") and "iterations" in VARIANTS[variant]:
        p["restore"] = (_training.chunk_length(p["iterations"]),) + tuple(p["restore"][1:])
    kind = tf.Classifier if classification else tf.Regressor
    score, seconds, iterations = cross_validate(lambda: kind(**p), X, y, classification)
    return dict(variant=variant, data=name, score=score, seconds=seconds, iterations=iterations)


def summary(path, baseline_path):
    with open(baseline_path) as f:
        baseline = json.load(f)
    rows = [json.loads(line) for line in open(path)]
    for variant in dict.fromkeys(r["variant"] for r in rows):
        mine = [r for r in rows if r["variant"] == variant and r["data"] in baseline]
        gaps = {r["data"]: 100 * (r["score"] - max(v["score"] for v in baseline[r["data"]].values()))
                for r in mine}
        worst = min(gaps, key=gaps.get)
        sk = [baseline[r["data"]]["32"]["seconds"] for r in mine]
        print(f"{variant:16s} n={len(gaps):2d} mean {statistics.mean(gaps.values()):+5.2f} "
              f"worst {gaps[worst]:+5.1f} ({worst}), below -2: {sum(g < -2 for g in gaps.values())}, "
              f"median s/fit {statistics.median(r['seconds'] for r in mine):.2f} "
              f"(sklearn (32,) {statistics.median(sk):.2f}), "
              f"median iterations {statistics.median(r['iterations'] for r in mine):.0f}")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    if sys.argv[1] == "--summary":
        summary(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else os.path.join(here, "baseline.json"))
        return
    out = sys.argv[1]
    processes = int(sys.argv[2]) if len(sys.argv) > 2 else 8
    variants = sys.argv[3].split(",") if len(sys.argv) > 3 else list(VARIANTS)
    sets = [(len(set(y.tolist())) == 2, True, n, X) for n, X, y in datasets.classification_sets()]
    sets += [(False, False, n, X) for n, X, _ in datasets.regression_sets()]
    if os.environ.get("DATASETS"):
        sets = [s for s in sets if s[2] in os.environ["DATASETS"].split(",")]
    # Largest data sets first, so the pool ends evenly.
    sets.sort(key=lambda s: -s[3].size)

    def wanted(variant, two, classification):
        only = VARIANTS[variant].get("only")
        return (only is None or only == ("classification" if classification else "regression")
                or (only == "two_classes" and two))
    tasks = [(v, c, n) for two, c, n, _ in sets for v in variants if wanted(v, two, c)]
    with ProcessPoolExecutor(processes) as pool, open(out, "a") as f:
        for r in pool.map(run, tasks):
            f.write(json.dumps(r) + "\n")
            f.flush()
            print(r["variant"], r["data"], round(r["score"], 4), round(r["seconds"], 2),
                  r["iterations"], flush=True)


if __name__ == "__main__":
    main()
