"""The estimators against the trelvox command: the same settings give the
same model file from both. TRELVOX_COMMAND names the command (the test
script sets it to the build's); without it these tests are skipped."""
import json
import os
import subprocess

import numpy as np
import pytest

from trelvox import TrelvoxClassifier, TrelvoxRegressor

COMMAND = os.environ.get("TRELVOX_COMMAND")
pytestmark = pytest.mark.skipif(not COMMAND, reason="TRELVOX_COMMAND is not set")


def run_command(*arguments):
    result = subprocess.run([COMMAND, *map(str, arguments)], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    return result.stdout


def write_table(path, X, labels):
    """A CSV file with a header, the inputs and the label column last; the
    inputs written with 17 digits, so that they read back as the same doubles."""
    names = [f"x{k}" for k in range(X.shape[1])]
    with open(path, "w") as file:
        file.write(",".join(names + ["label"]) + "\n")
        for row, label in zip(X, labels):
            file.write(",".join(f"{value:.17g}" for value in row) + f",{label}\n")


@pytest.fixture(scope="module")
def table():
    """90 rows of four inputs of different ranges (one constant) and three
    text classes; the inputs' scaled values have last bits that the two
    ways of scaling round differently."""
    rng = np.random.default_rng(5)
    X = rng.normal(size=(90, 4)) * [1.0, 30.0, 0.003, 0.0] + [0.0, 7.0, 1.0, 2.5]
    labels = np.array(["setosa", "versicolor", "virginica"])[
        (X[:, 0] + X[:, 1] / 30.0 > 0.0).astype(int) + (X[:, 2] > 1.0)]
    return X, labels


def fit_both(tmp_path, table, kind, options, settings, iterations=150):
    """Trains on the table with the command and with the estimator; returns
    the command's model path and the fitted estimator. A regressor learns
    the first input column from the others."""
    X, labels = table
    if kind is TrelvoxRegressor:
        X, labels = X[:, 1:], X[:, 0]
        options = ["--regression", *options]
    data = tmp_path / "data.csv"
    write_table(data, X, [f"{label:.17g}" if kind is TrelvoxRegressor else label
                          for label in labels])
    model = tmp_path / "command.bin"
    run_command("train", data, "--model", model, "--iterations", iterations, "--seed", 9,
                "--quiet", *options)
    estimator = kind(max_iter=iterations, random_state=9, **settings).fit(X, labels)
    return model, estimator


class TestSameModelBytes:
    @pytest.mark.parametrize("kind, options, settings", [
        (TrelvoxClassifier, [], {}),
        (TrelvoxClassifier, ["--workers", 3, "--hidden", "5,4", "--learning-rate", 1.5],
         dict(n_workers=3, hidden_layer_sizes=(5, 4), learning_rate=1.5)),
        (TrelvoxRegressor, [], {}),
        # Stopped inside a chunk, the last J extrapolated from the last two
        # measurements of the penalty: both measure before the same iterations.
        (TrelvoxClassifier, ["--workers", 3, "--tolerance", 0.46], dict(n_workers=3, tol=0.46)),
        (TrelvoxClassifier, ["--scaling", "centred"], dict(input_scaling="centred")),
        (TrelvoxRegressor, ["--scaling", "centred"], dict(input_scaling="centred")),
        (TrelvoxClassifier, ["--scaling", "minmax"], dict(input_scaling="minmax")),
    ])
    def test_command_and_estimator(self, tmp_path, table, kind, options, settings):
        model, estimator = fit_both(tmp_path, table, kind, options, settings)
        assert model.read_bytes() == estimator.network_.to_bytes()
        sidecar = json.loads((tmp_path / "command.bin.json").read_text())["training"]
        assert sidecar["j"] == pytest.approx(estimator.loss_curve_[-1], rel=0, abs=1e-12)

    @pytest.mark.parametrize("kind", [TrelvoxClassifier, TrelvoxRegressor])
    def test_early_stopping(self, tmp_path, table, kind):
        # The same rows held out, the same checks, the same best model.
        model, estimator = fit_both(
            tmp_path, table, kind, ["--validation", 0.25, "--patience", 20, "--tolerance", 0],
            dict(early_stopping=True, validation_fraction=0.25, n_iter_no_change=20, tol=0.0),
            iterations=4000)
        sidecar = json.loads((tmp_path / "command.bin.json").read_text())["training"]
        assert sidecar["stopped_by"] == "patience"
        assert estimator.n_iter_ == sidecar["iterations_run"] < 4000
        assert estimator.best_iteration_ == sidecar["best_iteration"]
        assert model.read_bytes() == estimator.network_.to_bytes()


    @pytest.mark.parametrize("kind, options, settings", [
        (TrelvoxClassifier, ["--learning-rate", 16], dict(learning_rate=16.0)),
        (TrelvoxRegressor, [], {}),
        (TrelvoxClassifier, ["--validation", 0.25, "--patience", 100, "--tolerance", 0],
         dict(early_stopping=True, validation_fraction=0.25, n_iter_no_change=100, tol=0.0)),
    ])
    def test_adaptive_schedule(self, tmp_path, table, kind, options, settings):
        # The same chunks undone, the same rates, the same model; three
        # workers and weight decay, so that the cost probes run too.
        model, estimator = fit_both(
            tmp_path, table, kind,
            ["--learning-rate-schedule", "adaptive", "--workers", 3, "--weight-decay", 0.01,
             *options],
            dict(learning_rate_schedule="adaptive", n_workers=3, weight_decay=0.01, **settings),
            iterations=2000)
        sidecar = json.loads((tmp_path / "command.bin.json").read_text())["training"]
        assert sidecar["learning_rate_schedule"] == "adaptive"
        assert sidecar["chunks_undone"] == estimator.n_chunks_undone_ > 0
        assert sidecar["final_learning_rate"] == estimator.final_learning_rate_
        assert sidecar["iterations_run"] == estimator.n_iter_
        assert model.read_bytes() == estimator.network_.to_bytes()


def command_predictions(model, data, regression):
    lines = run_command("predict", model, data).splitlines()
    return np.array([float(line) for line in lines]) if regression else np.array(lines)


class TestMovingModels:
    @pytest.mark.parametrize("kind", [TrelvoxClassifier, TrelvoxRegressor])
    def test_from_the_command(self, tmp_path, table, kind):
        model, fitted = fit_both(tmp_path, table, kind, ["--hidden", "5"],
                                 dict(hidden_layer_sizes=(5,)))
        loaded = kind.from_model(model)
        X = np.loadtxt(tmp_path / "data.csv", delimiter=",", skiprows=1,
                       usecols=range(table[0].shape[1] - (kind is TrelvoxRegressor)))
        expected = command_predictions(model, tmp_path / "data.csv", kind is TrelvoxRegressor)
        with pytest.warns(UserWarning, match="feature names"):  # the file's header names them
            predicted = loaded.predict(X)
        assert np.array_equal(predicted.astype(expected.dtype), expected)
        assert loaded.get_params()["hidden_layer_sizes"] == (5,)
        assert loaded.network_.to_bytes() == fitted.network_.to_bytes()

    @pytest.mark.parametrize("kind", [TrelvoxClassifier, TrelvoxRegressor])
    def test_to_the_command(self, tmp_path, table, kind):
        X, labels = table
        if kind is TrelvoxRegressor:
            X, labels = X[:, 1:], X[:, 0]
        fitted = kind(max_iter=100, random_state=4).fit(X, labels)
        model = tmp_path / "python.bin"
        fitted.save_model(model)
        data = tmp_path / "inputs.csv"
        np.savetxt(data, X, delimiter=",", fmt="%.17g")
        expected = fitted.predict(X)
        predicted = command_predictions(model, data, kind is TrelvoxRegressor)
        assert np.array_equal(predicted, expected.astype(predicted.dtype))
        if kind is TrelvoxRegressor:  # evaluate takes the inputs with the labels
            np.savetxt(data, np.column_stack([X, labels]), delimiter=",", fmt="%.17g")
            report = json.loads(run_command("evaluate", model, data, "--json"))
            assert report["r2"] == pytest.approx(fitted.score(X, labels), abs=1e-9)
        again = kind.from_model(model)
        assert np.array_equal(again.predict(X), expected)
        assert again.network_.to_bytes() == fitted.network_.to_bytes()

    @pytest.mark.parametrize("kind, figure", [(TrelvoxClassifier, "accuracy"),
                                              (TrelvoxRegressor, "r2")])
    def test_frame_to_the_command(self, tmp_path, table, kind, figure):
        # A frame's column names and y's name go into the sidecar, so that
        # evaluate finds the inputs and the label in the frame's CSV file.
        pandas = pytest.importorskip("pandas")
        X, labels = table
        if kind is TrelvoxRegressor:
            X, labels = X[:, 1:], X[:, 0]
        frame = pandas.DataFrame(X, columns=[f"x{k}" for k in range(X.shape[1])])
        y = pandas.Series(labels, name="kind")
        fitted = kind(max_iter=100, random_state=4).fit(frame, y)
        model, data = tmp_path / "python.bin", tmp_path / "frame.csv"
        fitted.save_model(model)
        frame.assign(kind=y).to_csv(data, index=False)
        report = json.loads(run_command("evaluate", model, data, "--json"))
        assert report[figure] == pytest.approx(fitted.score(frame, y), abs=1e-9)
        assert kind.from_model(model).network_.to_bytes() == fitted.network_.to_bytes()

    def test_from_model_refuses(self, tmp_path, table):
        X, labels = table
        fitted = TrelvoxClassifier(max_iter=20, random_state=4).fit(X, labels)
        model = tmp_path / "m.bin"
        fitted.save_model(model)
        other = tmp_path / "other.bin"
        TrelvoxClassifier(max_iter=21, random_state=4).fit(X, labels).save_model(other)
        with pytest.raises(ValueError, match="describes a classification model, not a regression "
                                             "one; use TrelvoxClassifier.from_model"):
            TrelvoxRegressor.from_model(model)
        (tmp_path / "other.bin.json").replace(tmp_path / "m.bin.json")
        with pytest.raises(ValueError, match="was written for another model file"):
            TrelvoxClassifier.from_model(model)
        (tmp_path / "m.bin.json").unlink()
        with pytest.raises(ValueError, match="the model has no sidecar file"):
            TrelvoxClassifier.from_model(model)
