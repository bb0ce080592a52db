"""The training defaults that the front ends share, read from defaults.json
beside this file: the `trelvox` command is built with the same table, and
bench/defaults measures it (its README tells how the values were chosen).

``TASKS[task]`` holds the iterations, learning rate, weight decay,
tolerance and learning rate schedule of each task: ``"two_classes"``, ``"more_classes"`` and ``"regression"``.
"""
import json
import os

TABLE_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "defaults.json")

with open(TABLE_PATH, encoding="utf-8") as _file:
    TABLE = json.load(_file)

HIDDEN_PER_OUTPUT = TABLE["hidden"]["per_output"]
HIDDEN_LEAST = TABLE["hidden"]["least"]
HIDDEN_MOST = TABLE["hidden"]["most"]
INIT_RANGE = TABLE["init_range"]
SEED = TABLE["seed"]
WORKERS = TABLE["workers"]
INPUT_SCALING = TABLE["input_scaling"]
RATE_GROWTH = TABLE["rate_growth"]
RATE_CUT = TABLE["rate_cut"]
TARGET_LOW, TARGET_HIGH = TABLE["target_band"]
TASKS = {task: TABLE[task] for task in ("two_classes", "more_classes", "regression")}


def hidden_sizes(outputs):
    """The hidden layers of "auto": one of HIDDEN_PER_OUTPUT units per
    output, at least HIDDEN_LEAST and at most HIDDEN_MOST."""
    return (min(max(HIDDEN_PER_OUTPUT * outputs, HIDDEN_LEAST), HIDDEN_MOST),)


def classifier_task(class_count):
    """The task whose defaults a classifier of that many classes takes."""
    return "two_classes" if class_count == 2 else "more_classes"
