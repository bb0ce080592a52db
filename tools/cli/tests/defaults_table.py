"""The command's training defaults are the front ends' shared table.

Trains on a fixture of each task with no training option given and compares
the settings the sidecar records with python/trelvox/defaults.json.
usage: defaults_table.py TABLE (the environment as for the shell drivers)
"""
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile


def train(work, data, *options, workers=["--workers", "2"]):
    """Trains on the file data in the folder work (names relative to it: the
    Windows command takes a leading / for an option's)."""
    model = data + ".bin"
    command = shlex.split(os.environ.get("TRELVOX_RUNNER", "")) + [os.environ["TRELVOX"]]
    result = subprocess.run(command + ["train", data, "--model", model, *workers, "--quiet",
                                       *options],
                            capture_output=True, text=True, cwd=work)
    if result.returncode != 0:
        sys.exit(f"train {data} ended with status {result.returncode}: {result.stderr}")
    with open(os.path.join(work, model + ".json"), encoding="utf-8") as file:
        return json.load(file)


def main():
    with open(sys.argv[1], encoding="utf-8") as file:
        table = json.load(file)
    fixtures = os.environ["TRELVOX_FIXTURES"]
    failures = []
    with tempfile.TemporaryDirectory(prefix="trelvox-defaults-") as work:
        for name in ("flowers.csv", "sums.csv"):
            shutil.copyfile(os.path.join(fixtures, name), os.path.join(work, name))
        # Two classes: the flowers without their last class.
        with open(os.path.join(work, "flowers.csv"), encoding="utf-8") as file:
            lines = [line for line in file if not line.rstrip().endswith("virginica")]
        with open(os.path.join(work, "two_flowers.csv"), "w", encoding="utf-8") as file:
            file.writelines(lines)
        runs = {"two_classes": train(work, "two_flowers.csv"),
                "more_classes": train(work, "flowers.csv", workers=[]),
                "regression": train(work, "sums.csv", "--regression")}
        hidden = table["hidden"]
        for task, sidecar in runs.items():
            training = sidecar["training"]
            # One hidden layer of so many units per output, within bounds.
            outputs = sidecar["layers"][-1]
            units = min(max(hidden["per_output"] * outputs, hidden["least"]), hidden["most"])
            expected = {"hidden": [units], "init_range": table["init_range"], "seed": table["seed"],
                        **table[task]}
            if sidecar["scaling"]["kind"] != table["input_scaling"]:
                failures.append(f"{task}: inputs scaled {sidecar['scaling']['kind']!r}, the "
                                f"table's {table['input_scaling']!r}")
            for key, value in expected.items():
                if training.get(key) != value:
                    failures.append(f"{task}: {key} is {training.get(key)!r}, the table's "
                                    f"{value!r}")
        # flowers.csv has more rows than the default worker count.
        if runs["more_classes"]["training"]["workers"] != table["workers"]:
            failures.append(f"trained with {runs['more_classes']['training']['workers']} workers "
                            f"by default, the table's {table['workers']}")
        band = runs["regression"]["target_scaling"]
        if [band["network_low"], band["network_high"]] != table["target_band"]:
            failures.append(f"regression targets scaled into {band['network_low']}.."
                            f"{band['network_high']}, the table's band {table['target_band']}")
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
