"""Summarises search output against baseline.json: for every setting and checkpoint the mean
and worst difference to scikit-learn's best, in points, and the largest fit time.

usage: summarize.py SEARCH.jsonl [baseline.json]
"""
import collections
import json
import os
import sys


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    baseline_path = sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, "baseline.json")
    with open(baseline_path) as f:
        baseline = json.load(f)
    rows = collections.defaultdict(dict)
    for line in open(sys.argv[1]):
        r = json.loads(line)
        key = json.dumps(r["setting"], sort_keys=True)
        rows[key][r["data"]] = r
    for key, per_data in rows.items():
        missing = [d for d in baseline if d not in per_data and
                   per_data and next(iter(per_data.values()))["kind"] == "x"]
        checkpoints = next(iter(per_data.values()))["scores"].keys()
        for c in checkpoints:
            diffs = {d: 100 * (r["scores"][c] - max(v["score"] for v in baseline[d].values()))
                     for d, r in per_data.items() if d in baseline}
            worst = min(diffs, key=diffs.get)
            slowest = max(r["seconds"][c] for r in per_data.values())
            print(f"{key} it {c:>5}: n={len(diffs):2d} mean {sum(diffs.values()) / len(diffs):+6.2f} "
                  f"worst {diffs[worst]:+6.1f} ({worst}) max {slowest:5.2f} s")


if __name__ == "__main__":
    main()
