"""The estimators' defaults are the front ends' shared table (defaults.json,
which the package ships and the command is built from)."""
import json
import os

import numpy as np
import pytest

import trelvox
from trelvox import TrelvoxClassifier, TrelvoxRegressor


@pytest.fixture(scope="module")
def table():
    path = os.path.join(os.path.dirname(trelvox.__file__), "defaults.json")
    with open(path, encoding="utf-8") as file:
        return json.load(file)


@pytest.mark.parametrize("estimator, task", [
    (TrelvoxClassifier, "two_classes"),
    (TrelvoxRegressor, "regression"),
])
def test_parameters_default_to_the_table(table, estimator, task):
    params = estimator().get_params()
    expected = dict(hidden_layer_sizes="auto", max_iter=table[task]["iterations"],
                    init_range=table["init_range"], weight_decay=table[task]["weight_decay"],
                    tol=table[task]["tolerance"], n_workers=table["workers"],
                    input_scaling=table["input_scaling"],
                    learning_rate_schedule=table[task]["learning_rate_schedule"])
    if estimator is TrelvoxRegressor:
        expected["learning_rate"] = table[task]["learning_rate"]
    assert {name: params[name] for name in expected} == expected


@pytest.mark.parametrize("key", ["learning_rate_schedule", "iterations", "weight_decay", "tolerance"])
def test_one_value_for_every_classifier(table, key):
    # The classifier has one default, whatever the class count; the command
    # picks by the count, so the two tasks must agree on it.
    assert table["two_classes"][key] == table["more_classes"][key]


@pytest.mark.parametrize("kind, outputs", [
    (TrelvoxClassifier, 2), (TrelvoxClassifier, 6), (TrelvoxClassifier, 20),
    (TrelvoxRegressor, 1), (TrelvoxRegressor, 5),
])
def test_automatic_hidden_layer_follows_the_outputs(table, kind, outputs):
    rng = np.random.default_rng(4)
    X = rng.random((40, 3))
    y = (np.arange(40) % outputs if kind is TrelvoxClassifier
         else rng.random((40, outputs)) if outputs > 1 else rng.random(40))
    model = kind(max_iter=1, random_state=2).fit(X, y)
    hidden = table["hidden"]
    units = min(max(hidden["per_output"] * outputs, hidden["least"]), hidden["most"])
    assert model.network_.layer_sizes == (units, outputs)


@pytest.mark.parametrize("classes, task", [(2, "two_classes"), (3, "more_classes")])
def test_automatic_learning_rate_is_the_tables(table, classes, task):
    rng = np.random.default_rng(5)
    X = rng.random((30, 3))
    y = np.arange(30) % classes
    settings = dict(max_iter=5, hidden_layer_sizes=(4,), random_state=2)
    automatic = TrelvoxClassifier(**settings).fit(X, y)
    explicit = TrelvoxClassifier(learning_rate=table[task]["learning_rate"], **settings).fit(X, y)
    assert automatic.loss_curve_ == explicit.loss_curve_


def test_regression_targets_go_into_the_tables_band(table):
    X = np.linspace(0.0, 1.0, 20).reshape(-1, 1)
    model = TrelvoxRegressor(max_iter=2, hidden_layer_sizes=(3,), random_state=1).fit(X, 3 * X[:, 0])
    scaled = model._target_scaling(np.array([[0.0], [3.0]]))
    assert scaled[:, 0].tolist() == table["target_band"]
