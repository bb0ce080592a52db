"""A model and its sidecar saved by an estimator: the pair stays usable
whenever a save stops, and a pair that a stopped save of the command left
still loads."""
import json
import os

import numpy as np
import pytest
from sklearn.datasets import load_iris

from trelvox import TrelvoxClassifier, TrelvoxRegressor
from trelvox import _model_files

SETTINGS = dict(hidden_layer_sizes=(4,), n_workers=2, random_state=3)


@pytest.fixture(scope="module")
def two_fits():
    X, y = load_iris(return_X_y=True)
    return (TrelvoxClassifier(max_iter=20, **SETTINGS).fit(X, y),
            TrelvoxClassifier(max_iter=30, **SETTINGS).fit(X, y))


def loaded_bytes(path):
    return TrelvoxClassifier.from_model(path).network_.to_bytes()


@pytest.mark.parametrize("failing_rename", [0, 1, 2])
def test_a_stopped_save_leaves_a_usable_pair(tmp_path, monkeypatch, two_fits, failing_rename):
    old, new = two_fits
    model = tmp_path / "m.bin"
    old.save_model(model)
    renames, rename = [], os.replace

    def stopping_rename(source, target):
        renames.append(target)
        if len(renames) == failing_rename + 1:
            raise OSError("stopped here")
        rename(source, target)

    monkeypatch.setattr(_model_files.os, "replace", stopping_rename)
    with pytest.raises(OSError, match="stopped here"):
        new.save_model(model)
    monkeypatch.undo()
    assert loaded_bytes(model) in (old.network_.to_bytes(), new.network_.to_bytes())
    assert sorted(os.listdir(tmp_path)) == ["m.bin", "m.bin.json"]


def test_the_commands_stopped_save_loads(tmp_path, two_fits):
    # The state a save leaves when it stops between its two files: the
    # old model beside a sidecar of the new one that keeps the old one's.
    old, new = two_fits
    old.save_model(tmp_path / "old.bin")
    new.save_model(tmp_path / "new.bin")
    description = json.loads((tmp_path / "new.bin.json").read_text())
    description["previous"] = json.loads((tmp_path / "old.bin.json").read_text())
    (tmp_path / "old.bin.json").write_text(json.dumps(description))
    assert loaded_bytes(tmp_path / "old.bin") == old.network_.to_bytes()
    del description["previous"]
    (tmp_path / "old.bin.json").write_text(json.dumps(description))
    with pytest.raises(ValueError, match="was written for another model file"):
        TrelvoxClassifier.from_model(tmp_path / "old.bin")


def test_links_and_modes_are_kept(tmp_path, two_fits):
    old, new = two_fits
    (tmp_path / "store").mkdir()
    real = tmp_path / "store" / "m.bin"
    old.save_model(real)
    for path in (real, tmp_path / "store" / "m.bin.json"):
        path.chmod(0o600)
    link = tmp_path / "m.bin"
    link.symlink_to(real)
    (tmp_path / "m.bin.json").symlink_to(tmp_path / "store" / "m.bin.json")
    new.save_model(link)
    assert link.is_symlink() and (tmp_path / "m.bin.json").is_symlink()
    assert loaded_bytes(real) == new.network_.to_bytes()
    for path in (real, tmp_path / "store" / "m.bin.json"):
        assert path.stat().st_mode & 0o777 == 0o600
    assert np.array_equal(TrelvoxClassifier.from_model(link).classes_, new.classes_)


@pytest.mark.parametrize("labels", [
    np.array([0, 1, 2]),
    np.array([1.0, 2.0, 3.0]),
    np.array(["setosa", "versicolor", "virginica"]),
    np.array([True, False, False]),
], ids=["integers", "numbers", "text", "bools"])
def test_labels_come_back_as_they_went(tmp_path, labels):
    # The sidecar holds the classes as text; from_model must give back
    # labels that compare equal with y, or score and predict disagree.
    X, y = load_iris(return_X_y=True)
    y = labels[y]
    fitted = TrelvoxClassifier(max_iter=50, **SETTINGS).fit(X, y)
    fitted.save_model(tmp_path / "m.bin")
    again = TrelvoxClassifier.from_model(tmp_path / "m.bin")
    assert again.predict(X).tolist() == fitted.predict(X).tolist()
    assert again.score(X, y) == fitted.score(X, y)


@pytest.mark.parametrize("kind", [TrelvoxClassifier, TrelvoxRegressor])
def test_early_stopping_comes_back(tmp_path, kind):
    # from_model gives the parameters a fit had, so that a clone of it
    # trains as the fit did, and the best iteration it kept.
    X, y = load_iris(return_X_y=True)
    stopping = dict(early_stopping=True, validation_fraction=0.2, n_iter_no_change=30)
    fitted = kind(max_iter=1000, **stopping, **SETTINGS).fit(X, y)
    fitted.save_model(tmp_path / "m.bin")
    again = kind.from_model(tmp_path / "m.bin")
    assert {name: again.get_params()[name] for name in stopping} == stopping
    assert again.best_iteration_ == fitted.best_iteration_
    assert again.best_validation_score_ == fitted.best_validation_score_
