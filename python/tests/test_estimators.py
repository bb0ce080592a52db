import pickle
import sys
import warnings
from contextlib import nullcontext

import numpy as np
import pytest
from joblib import parallel_backend
from sklearn.datasets import load_iris, make_regression
from sklearn.exceptions import ConvergenceWarning
from sklearn.model_selection import GridSearchCV, cross_val_score, train_test_split
from sklearn.neural_network import MLPClassifier
from sklearn.pipeline import make_pipeline
from sklearn.preprocessing import StandardScaler

import trelvox
from trelvox import TrelvoxClassifier, TrelvoxRegressor, _training

# Fixed rate and inputs to 0..1, which the tests below rebuild by hand.
FAST = dict(max_iter=60, hidden_layer_sizes=(6,), n_workers=2, random_state=3,
            learning_rate_schedule="fixed", input_scaling="minmax")


@pytest.fixture(scope="module")
def iris():
    return load_iris(return_X_y=True)


@pytest.fixture(scope="module")
def regression():
    X, y = make_regression(n_samples=120, n_features=4, noise=5.0, random_state=1)
    return X, y


def scaled(X):
    """Each column to 0..1: minus its minimum, divided by its range."""
    return (X - X.min(axis=0)) / (X.max(axis=0) - X.min(axis=0))


def one_hot(y):
    classes = np.unique(y)
    return (y[:, None] == classes[None, :]).astype(float)


class TestReproducible:
    @pytest.mark.parametrize("kind, data", [(TrelvoxClassifier, "iris"),
                                            (TrelvoxRegressor, "regression")])
    def test_same_random_state_same_bits(self, kind, data, request):
        X, y = request.getfixturevalue(data)
        first, again, other = (kind(**(FAST | dict(random_state=seed))).fit(X, y)
                               for seed in (3, 3, 4))
        assert first.network_.to_bytes() == again.network_.to_bytes()
        assert first.network_.to_bytes() != other.network_.to_bytes()
        assert first.loss_curve_ == again.loss_curve_
        assert np.array_equal(first.predict(X), again.predict(X))

    @pytest.mark.skipif(sys.platform == "win32", reason="the Windows runtime seeds 0 and 1 apart")
    def test_random_state_0_is_1(self, iris):
        # glibc's srand takes 0 as 1, as the docstring says.
        X, y = iris
        zero, one = (TrelvoxClassifier(**(FAST | dict(random_state=seed))).fit(X, y)
                     for seed in (0, 1))
        assert zero.network_.to_bytes() == one.network_.to_bytes()
        assert "0 and 1 give the same model" in " ".join(TrelvoxClassifier.__doc__.split())

    @pytest.mark.parametrize("kind, data", [(TrelvoxClassifier, "iris"),
                                            (TrelvoxRegressor, "regression")])
    def test_loss_curve_is_the_cost_whatever_the_workers(self, kind, data, request):
        # The library's J adds the weight penalty once per worker; the curve
        # holds it once: one worker's J, to the six decimals of its log line
        # where the penalty is measured, the last iteration among them.
        # Between measurements the penalty is interpolated: at most 1.7e-3
        # off on these fixtures, where the four extra penalties reach 0.3.
        X, y = request.getfixturevalue(data)
        one, five = (kind(**(FAST | dict(n_workers=workers, weight_decay=0.05,
                                         max_iter=300))).fit(X, y) for workers in (1, 5))
        deviation = np.abs(np.subtract(one.loss_curve_, five.loss_curve_))
        measured = np.isin(np.arange(1, 301), _training.measured_iterations(300))
        assert deviation[measured].max() <= 2e-6
        assert deviation[-1] <= 2e-6
        assert deviation.max() <= 5e-3
        assert one.loss_curve_ != one.norma_curve_

    @pytest.mark.parametrize("iterations", [100, 200, 1000])
    def test_measuring_the_penalty_costs_a_20th_of_the_fit(self, iris, iterations):
        # Each measurement is one more iteration of the library, a line of
        # the network's log.
        X, y = iris
        model = TrelvoxClassifier(**(FAST | dict(n_workers=8, weight_decay=0.01, tol=0.0,
                                                 max_iter=iterations))).fit(X, y)
        lines = model.network_.log.count("Iteration ")
        assert model.n_iter_ == iterations
        assert iterations < lines <= iterations + iterations // 20

    def test_classifier_is_the_network_on_scaled_one_hot_targets(self, iris):
        # The estimator trains one iteration per call; the weights are those
        # of one call over all iterations, seeded with random_state itself.
        X, y = iris
        model = TrelvoxClassifier(**FAST).fit(X, y)
        with trelvox.Network(4, [6, 3], len(X), 2, 0.5, seed=3) as network:
            network.set_patterns(scaled(X), one_hot(y))
            norma = network.learn(60, 2.0, model.tol, model.weight_decay)
            assert network.to_bytes() == model.network_.to_bytes()
        assert model.norma_curve_[-1] == norma
        assert model.n_iter_ == len(model.loss_curve_) == len(model.norma_curve_) == 60

    @pytest.mark.parametrize("classes, rate", [(2, 4.0), (3, 2.0)])
    def test_automatic_learning_rate(self, iris, classes, rate):
        X, y = iris
        X, y = X[y < classes], y[y < classes]
        automatic = TrelvoxClassifier(**FAST).fit(X, y)
        given = TrelvoxClassifier(**(FAST | dict(learning_rate=rate))).fit(X, y)
        assert automatic.network_.to_bytes() == given.network_.to_bytes()

    def test_regressor_targets_scaled_to_the_outputs_range(self, regression):
        X, y = regression
        model = TrelvoxRegressor(**FAST).fit(X, y)
        unit = (y - y.min()) / (y.max() - y.min())
        with trelvox.Network(4, [6, 1], len(X), 2, 0.5, seed=3) as network:
            network.set_patterns(scaled(X), unit[:, None])
            network.learn(60, model.learning_rate, model.tol, model.weight_decay)
            assert network.to_bytes() == model.network_.to_bytes()
            outputs = network.recognize(scaled(X))[:, 0]
        expected = y.min() + outputs * (y.max() - y.min())
        np.testing.assert_allclose(model.predict(X), expected, rtol=1e-12)

    @pytest.mark.parametrize("kind, data", [(TrelvoxClassifier, "iris"),
                                            (TrelvoxRegressor, "regression")])
    def test_pickle_keeps_the_model(self, kind, data, request):
        X, y = request.getfixturevalue(data)
        model = kind(**FAST).fit(X, y)
        restored = pickle.loads(pickle.dumps(model))
        assert restored.network_.to_bytes() == model.network_.to_bytes()
        assert np.array_equal(restored.predict(X), model.predict(X))
        assert restored.get_params() == model.get_params()


class TestPredictions:
    def test_probabilities(self, iris):
        X, y = iris
        names = np.array(["setosa", "versicolor", "virginica"])
        model = TrelvoxClassifier(**FAST).fit(X, names[y])
        proba = model.predict_proba(X)
        assert proba.shape == (150, 3)
        np.testing.assert_allclose(proba.sum(axis=1), 1.0)
        assert np.array_equal(model.predict(X), model.classes_[proba.argmax(axis=1)])
        assert list(model.classes_) == ["setosa", "versicolor", "virginica"]

    @pytest.mark.parametrize("targets, shape", [(1, (120,)), (2, (120, 2)), ((1,), (120, 1))])
    def test_regressor_output_shapes(self, regression, targets, shape):
        X, y = regression
        Y = {1: y, 2: np.column_stack([y, -y]), (1,): y[:, None]}[targets]
        assert TrelvoxRegressor(**FAST).fit(X, Y).predict(X).shape == shape

    def test_constant_column_and_values_beyond_the_training_range(self, iris):
        X, y = iris
        X = np.column_stack([X / 10, np.full(len(X), 7.0)])
        model = TrelvoxClassifier(**FAST).fit(X, y)
        assert model.predict(X * 3 - 1).shape == (150,)
        # Every range is below 1, so the largest double scales beyond it.
        with pytest.raises(ValueError, match="column 1 holds a value too far outside"):
            model.predict(np.column_stack([X[:, :1], np.full(150, 1.7e308), X[:, 2:]]))

    def test_workers_capped_at_the_samples(self, iris):
        X, y = iris
        model = TrelvoxClassifier(**(FAST | dict(n_workers=64))).fit(X[45:55], y[45:55])
        assert model.network_.worker_count == 10

    def test_one_class_is_refused(self, iris):
        X, _ = iris
        with pytest.raises(ValueError, match="only one class"):
            TrelvoxClassifier(**FAST).fit(X, np.zeros(len(X)))


class TestStopping:
    def test_tol_stops_training(self, iris):
        X, y = iris
        long = TrelvoxClassifier(**(FAST | dict(max_iter=400, tol=0.0))).fit(X, y)
        tol = long.norma_curve_[99]
        stopped = TrelvoxClassifier(**(FAST | dict(max_iter=400, tol=tol))).fit(X, y)
        assert stopped.n_iter_ == next(i + 1 for i, n in enumerate(long.norma_curve_) if n < tol)
        assert stopped.norma_curve_ == long.norma_curve_[:stopped.n_iter_]

    @pytest.mark.parametrize("kind, data", [(TrelvoxClassifier, "iris"),
                                            (TrelvoxRegressor, "regression")])
    def test_early_stopping_ends_past_the_best_check(self, kind, data, request):
        X, y = request.getfixturevalue(data)
        settings = FAST | dict(max_iter=20000, tol=0.0, early_stopping=True,
                               validation_fraction=0.2, n_iter_no_change=300)
        model = kind(**settings).fit(X, y)
        assert model.n_iter_ == model.best_iteration_ + 300 < 20000
        assert len(model.validation_scores_) == model.n_iter_ // (20000 // 200)
        best = model.validation_scores_[model.best_iteration_ // 100 - 1]
        assert model.best_validation_score_ == best
        # The model kept is the network of the best check, trained on the
        # rows not held out: every fifth from the third, in each class (the
        # iris classes come in blocks of 50).
        kept = np.arange(len(X)) % 5 != 2
        if kind is TrelvoxClassifier:
            targets, rate, decay = one_hot(y)[kept], 2.0, model.weight_decay
        else:
            targets, rate, decay = scaled(y[kept, None]), model.learning_rate, model.weight_decay
        with trelvox.Network(X.shape[1], [6, targets.shape[1]], kept.sum(), 2, 0.5,
                             seed=3) as network:
            network.set_patterns(scaled(X[kept]), targets)
            network.learn(model.best_iteration_, rate, 0.0, decay)
            assert network.to_bytes() == model.network_.to_bytes()

    def test_early_stopping_needs_held_out_samples(self, iris):
        X, y = iris
        with pytest.raises(ValueError, match="holds out no sample of 3"):
            TrelvoxClassifier(**(FAST | dict(early_stopping=True))).fit(X[::50], y[::50])

    @pytest.mark.parametrize("parameters, error, match", [
        (dict(hidden_layer_sizes=0), ValueError, "at least 1, not 0"),
        (dict(hidden_layer_sizes=(4, -1)), ValueError, "at least 1, not -1"),
        (dict(hidden_layer_sizes="4"), TypeError, "hidden_layer_sizes must be \"auto\", an int or"),
        (dict(hidden_layer_sizes=(4.0,)), TypeError, "must hold ints"),
        (dict(max_iter=0), ValueError, "max_iter must be at least 1"),
        (dict(max_iter=10.0), TypeError, "max_iter must be an int"),
        (dict(learning_rate=0.0), ValueError, "learning_rate must be finite and above 0"),
        (dict(learning_rate=np.nan), ValueError, "learning_rate must be finite"),
        (dict(weight_decay=-1.0), ValueError, "weight_decay must be finite and at least 0"),
        (dict(tol=np.inf), ValueError, "tol must be finite"),
        (dict(init_range="1"), TypeError, "init_range must be a real number"),
        (dict(n_workers=0), ValueError, "n_workers must be at least 1"),
        (dict(n_workers=2.0), TypeError, "n_workers must be an int"),
        (dict(n_workers=None), TypeError, "n_workers must be an int"),
        (dict(learning_rate="fast"), TypeError, "learning_rate must be a real number"),
        (dict(random_state=-1), ValueError, ""),
        (dict(early_stopping=1), TypeError, "early_stopping must be a bool"),
        (dict(validation_fraction=0.0), ValueError, "validation_fraction must be finite and above 0"),
        (dict(validation_fraction=0.95), ValueError, "validation_fraction must be at most 0.9"),
        (dict(n_iter_no_change=0), ValueError, "n_iter_no_change must be at least 1"),
        (dict(n_iter_no_change=5.0), TypeError, "n_iter_no_change must be an int"),
        (dict(learning_rate_schedule="constant"), ValueError,
         'learning_rate_schedule must be "fixed" or "adaptive"'),
        (dict(learning_rate_schedule=None), ValueError, "learning_rate_schedule must be"),
    ])
    def test_bad_parameters(self, iris, parameters, error, match):
        X, y = iris
        with pytest.raises(error, match=match):
            TrelvoxClassifier(**(FAST | parameters)).fit(X, y)

    @pytest.mark.parametrize("schedule, rate, iterations, match", [
        ("fixed", 1e308, 20, "norma became NaN at iteration 11, so the weights are no longer"),
        ("adaptive", 1e308, 20, "finite numbers"),
        ("adaptive", 1.7e308, 60, "the last step left weights that are not finite numbers"),
    ])
    def test_a_diverged_fit_is_refused(self, iris, schedule, rate, iterations, match):
        # As the command refuses to save them: weights that are no longer
        # finite numbers, or a norma that is not, make no model.
        X, y = iris
        with pytest.raises(ValueError, match=f"training diverged: .*{match}"):
            TrelvoxClassifier(**(FAST | dict(learning_rate=rate, max_iter=iterations,
                                             learning_rate_schedule=schedule,
                                             input_scaling="minmax"))).fit(X, y)


class TestAdaptiveRate:
    # One worker: loss_curve_ is then the library's J, by which the schedule
    # judges each chunk (here of 2 iterations).
    SETTINGS = FAST | dict(max_iter=400, n_workers=1, tol=0.0,
                           learning_rate_schedule="adaptive")

    @pytest.mark.parametrize("rate", [64.0, 2.0])
    def test_chunks_that_raise_the_cost_are_undone(self, iris, rate):
        X, y = iris
        model = TrelvoxClassifier(**(self.SETTINGS | dict(learning_rate=rate))).fit(X, y)
        curve = model.loss_curve_
        assert model.n_iter_ == len(curve) == 400
        undone, expected_rate = 0, rate
        for first in range(0, 398, 2):
            if curve[first + 1] > curve[first]:
                # Undone: the next chunk starts from the same weights, at
                # half the rate.
                assert curve[first + 2] == curve[first]
                undone, expected_rate = undone + 1, expected_rate * 0.5
            else:
                expected_rate *= 1.1
        assert model.n_chunks_undone_ == undone + (curve[399] > curve[398])
        assert model.final_learning_rate_ == pytest.approx(expected_rate, rel=1e-12)
        # Too large a rate is undone at once; a small one grows until a
        # chunk raises J.
        assert (curve[1] > curve[0]) == (rate > 10) and undone > 0

    def test_fixed_schedule_keeps_the_rate(self, iris):
        X, y = iris
        model = TrelvoxClassifier(**(self.SETTINGS | dict(learning_rate_schedule="fixed",
                                                          learning_rate=2.0))).fit(X, y)
        with trelvox.Network(4, [6, 3], 150, 1, 0.5, seed=3) as network:
            network.set_patterns(scaled(X), one_hot(y))
            network.learn(400, 2.0, 0.0, model.weight_decay)
            assert network.to_bytes() == model.network_.to_bytes()
        assert not hasattr(model, "n_chunks_undone_")

    def test_early_stopping_keeps_the_best_network_of_an_adaptive_run(self, iris):
        X, y = iris
        settings = self.SETTINGS | dict(max_iter=4000, learning_rate=16.0, early_stopping=True,
                                        validation_fraction=0.2, n_iter_no_change=200)
        model = TrelvoxClassifier(**settings).fit(X, y)
        assert model.n_iter_ == model.best_iteration_ + 200 < 4000
        held = np.arange(len(X)) % 5 == 2
        labels = np.unique(y, return_inverse=True)[1]
        outputs = model.network_.recognize(model._input_scaling(X[held]))
        assert np.mean(outputs.argmax(axis=1) == labels[held]) == model.best_validation_score_


class TestInScikitLearn:
    def test_grid_search_in_a_pipeline(self, iris):
        X, y = iris
        search = GridSearchCV(make_pipeline(StandardScaler(), TrelvoxClassifier(**FAST)),
                              {"trelvoxclassifier__hidden_layer_sizes": [(3,), (8,)],
                               "trelvoxclassifier__learning_rate": [1.0, 4.0]}, cv=3)
        search.fit(X, y)
        assert search.cv_results_["mean_test_score"].shape == (4,)
        assert search.best_score_ > 0.8
        assert search.score(X, y) > 0.8

    def test_search_in_threads_is_the_serial_search(self, iris):
        # A search on joblib's threads gives the serial search's scores: each
        # fit keeps the weights its random_state gives. Short fits, so that
        # the threads often build their networks at the same moment.
        X, y = iris
        grid = {"random_state": list(range(12)), "hidden_layer_sizes": [(40,), (60,)]}

        def search(**backend):
            with parallel_backend(**backend) if backend else nullcontext():
                found = GridSearchCV(TrelvoxClassifier(**(FAST | dict(max_iter=1))), grid,
                                     cv=3, n_jobs=4 if backend else None).fit(X, y)
            return found.cv_results_["mean_test_score"]

        assert np.array_equal(search(backend="threading"), search())

    def test_cross_validation_in_processes(self, iris):
        # joblib's default process pool starts fresh interpreters, which may
        # train with several workers whatever this process has done.
        X, y = iris
        scores = cross_val_score(TrelvoxClassifier(**FAST), X, y, cv=3, n_jobs=2)
        assert np.array_equal(scores, cross_val_score(TrelvoxClassifier(**FAST), X, y, cv=3))


def test_defaults_reach_scikit_learns_accuracy(iris):
    # Held-out accuracy on iris with the defaults, beside MLPClassifier's
    # on standardised inputs.
    X, y = iris
    X_train, X_test, y_train, y_test = train_test_split(X, y, test_size=0.3, stratify=y,
                                                        random_state=0)
    ours = TrelvoxClassifier(random_state=0).fit(X_train, y_train).score(X_test, y_test)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", ConvergenceWarning)
        theirs = make_pipeline(StandardScaler(), MLPClassifier(random_state=0)).fit(
            X_train, y_train).score(X_test, y_test)
    assert ours >= theirs - 0.03
