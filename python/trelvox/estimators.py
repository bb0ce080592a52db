"""scikit-learn estimators on a Trelvox network: TrelvoxClassifier and
TrelvoxRegressor."""
import math
import numbers

import numpy as np
from sklearn.base import BaseEstimator, ClassifierMixin, RegressorMixin
from sklearn.utils import check_random_state
from sklearn.utils.multiclass import check_classification_targets
from sklearn.utils.validation import check_is_fitted

from . import _defaults
from ._defaults import (HIDDEN_LEAST, HIDDEN_MOST, HIDDEN_PER_OUTPUT, INIT_RANGE, INPUT_SCALING,
                        RATE_CUT, RATE_GROWTH, TARGET_HIGH,
                        TARGET_LOW, TASKS, WORKERS)
from . import _model_files, _training
from ._model_shape import weights_finite
from ._scaling import KINDS, InputScaling, TargetScaling
from .network import SEED_MAX, Network

_TWO, _MORE, _REGRESSION = TASKS["two_classes"], TASKS["more_classes"], TASKS["regression"]
# Iterations without a better held-out figure before early stopping ends a
# fit: eight of the default run's chunks.
PATIENCE = 200

def _labels_from_text(classes):
    """A sidecar's class labels: bools when they are "False" and "True"
    (as str writes a bool y's classes), integers or numbers when every label
    is one (as the command compares them), else the text."""
    if set(classes) <= {"False", "True"}:
        return np.array([label == "True" for label in classes])
    for kind in (int, float):
        try:
            return np.array([kind(label) for label in classes])
        except ValueError:
            pass
    return np.array(classes, dtype=object)


def _target_names(y):
    """The names pandas gives y (a Series' name, a frame's columns), else
    None: save_model names the label columns so, as evaluate looks for them
    in a table with a header."""
    columns = getattr(y, "columns", None)
    if columns is not None:
        return [str(name) for name in columns]
    name = getattr(y, "name", None)
    return None if name is None else [str(name)]


class _TrelvoxEstimator(BaseEstimator):
    """What both estimators share: parameters, scaling, training, the curve."""

    def __init__(self, hidden_layer_sizes, max_iter, learning_rate, learning_rate_schedule,
                 weight_decay, tol, n_workers, init_range, random_state, early_stopping,
                 validation_fraction, n_iter_no_change, input_scaling):
        self.hidden_layer_sizes = hidden_layer_sizes
        self.max_iter = max_iter
        self.learning_rate = learning_rate
        self.learning_rate_schedule = learning_rate_schedule
        self.weight_decay = weight_decay
        self.tol = tol
        self.n_workers = n_workers
        self.init_range = init_range
        self.random_state = random_state
        self.early_stopping = early_stopping
        self.validation_fraction = validation_fraction
        self.n_iter_no_change = n_iter_no_change
        self.input_scaling = input_scaling

    def _hidden_sizes(self, outputs=None):
        """The hidden layers for a network of that many outputs ("auto"
        needs them; None only checks the parameter)."""
        sizes = self.hidden_layer_sizes
        if isinstance(sizes, str) and sizes == "auto":
            return [] if outputs is None else list(_defaults.hidden_sizes(outputs))
        if isinstance(sizes, numbers.Integral) and not isinstance(sizes, bool):
            sizes = (sizes,)
        if isinstance(sizes, (str, bytes)) or not hasattr(sizes, "__iter__"):
            raise TypeError('hidden_layer_sizes must be "auto", an int or a sequence of ints, '
                            f"not {type(self.hidden_layer_sizes).__name__}")
        sizes = list(sizes)
        for units in sizes:
            if isinstance(units, bool) or not isinstance(units, numbers.Integral):
                raise TypeError(f"hidden_layer_sizes must hold ints, not {units!r}")
            if units < 1:
                raise ValueError(f"hidden_layer_sizes must hold sizes of at least 1, not {units}")
        return sizes

    def _check_parameters(self):
        def real(name, minimum, strict=False):
            value = getattr(self, name)
            if isinstance(value, bool) or not isinstance(value, numbers.Real):
                raise TypeError(f"{name} must be a real number, not {type(value).__name__}")
            if not np.isfinite(value) or value < minimum or (strict and value == minimum):
                bound = "above" if strict else "at least"
                raise ValueError(f"{name} must be finite and {bound} {minimum}, not {value}")

        def positive_int(name):
            value = getattr(self, name)
            if isinstance(value, bool) or not isinstance(value, numbers.Integral):
                raise TypeError(f"{name} must be an int, not {type(value).__name__}")
            if value < 1:
                raise ValueError(f"{name} must be at least 1, not {value}")

        positive_int("max_iter")
        if not self._automatic_rate():
            real("learning_rate", 0.0, strict=True)
        if not (isinstance(self.learning_rate_schedule, str)
                and self.learning_rate_schedule in _training.SCHEDULES):
            raise ValueError('learning_rate_schedule must be "fixed" or "adaptive", not '
                             f"{self.learning_rate_schedule!r}")
        if not (isinstance(self.input_scaling, str) and self.input_scaling in KINDS):
            raise ValueError('input_scaling must be "centred" or "minmax", not '
                             f"{self.input_scaling!r}")
        real("weight_decay", 0.0)
        real("tol", 0.0)
        real("init_range", 0.0)
        positive_int("n_workers")
        if not isinstance(self.early_stopping, (bool, np.bool_)):
            raise TypeError(f"early_stopping must be a bool, not "
                            f"{type(self.early_stopping).__name__}")
        real("validation_fraction", 0.0, strict=True)
        if self.validation_fraction > 0.9:
            raise ValueError("validation_fraction must be at most 0.9, not "
                             f"{self.validation_fraction}")
        positive_int("n_iter_no_change")

    def _automatic_rate(self):
        return False

    def _rate(self, outputs):
        """The learning rate for a network of that many outputs."""
        return self.learning_rate

    def _seed(self):
        # An int seeds the generator with itself, so a model can be rebuilt
        # from the seed alone; otherwise the seed is drawn.
        state = self.random_state
        if isinstance(state, numbers.Integral) and not isinstance(state, bool):
            check_random_state(state)  # refuses what numpy would refuse
            return int(state)
        return int(check_random_state(state).randint(0, SEED_MAX, dtype=np.int64))

    def _held_out(self, groups):
        """The rows early stopping holds out (none without it), evenly spaced
        within each group (class) as the command's --validation takes them."""
        if not self.early_stopping:
            return np.zeros(len(groups), dtype=bool)
        held = _training.hold_out(groups, self.validation_fraction)
        if not held.any() or held.all():
            raise ValueError(f"early_stopping with validation_fraction={self.validation_fraction} "
                             f"holds out no sample of {len(groups)}; give more samples or a "
                             "larger fraction")
        return held

    def _train(self, X, T, validate=None, higher_is_better=True):
        """Builds and trains the network on scaled inputs X and targets T;
        validate(network) gives the held-out figure for early stopping."""
        sizes = self._hidden_sizes(T.shape[1]) + [T.shape[1]]
        workers = min(self.n_workers, X.shape[0])
        rate = self._rate(T.shape[1])
        seed = self._seed()
        self._trained_with = dict(seed=seed, learning_rate=rate)
        adaptive = self.learning_rate_schedule == "adaptive"
        copy = _training.WeightCopy(Network.load, (X, T)) if adaptive else None
        capacity = _training.log_capacity(self.max_iter, workers,
                                          copy.saved_bytes() if copy else 0)

        def build():
            network = Network(X.shape[1], sizes, X.shape[0], workers, self.init_range,
                              seed=seed, log_capacity=capacity)
            network.set_patterns(X, T)
            return network

        try:
            run = _training.train(build(), self.max_iter, rate, self.tol, self.weight_decay,
                                  validate, self.n_iter_no_change if validate is not None else 0,
                                  higher_is_better, self.learning_rate_schedule, RATE_GROWTH,
                                  RATE_CUT, copy, capacity)
        finally:
            if copy is not None:
                copy.close()
        network = run.network
        # No model, as the command saves none: a run whose norma left the
        # finite numbers (undone chunks aside), or, below, whose weights did.
        diverged = run.stopped_by == "diverged" or not (
            adaptive or all(math.isfinite(n) for n in run.normas))
        if diverged:
            network.close()
            at = next((k + 1 for k, n in enumerate(run.normas) if not math.isfinite(n)),
                      len(run.normas))
            raise ValueError(f"training diverged: norma became NaN at iteration {at}, so the "
                             "weights are no longer finite numbers (a smaller learning_rate or "
                             "init_range may help)")
        if validate is not None and run.best_iteration < len(run.costs):
            # The best model seen: the seed builds the same network again,
            # and the chunks kept up to it give its weights.
            network.close()
            network = build()
            _training.train_again(network, run.kept, run.best_iteration, self.tol,
                                  self.weight_decay)
        if not weights_finite(network.to_bytes(), network.input_count, network.layer_sizes):
            network.close()
            raise ValueError("training diverged: the last step left weights that are not finite "
                             "numbers (a smaller learning_rate or init_range may help)")
        if adaptive:
            self._trained_with.update(final_learning_rate=run.final_rate,
                                      chunks_undone=run.undone)
            self.final_learning_rate_ = run.final_rate
            self.n_chunks_undone_ = run.undone
        self.network_ = network
        self.n_iter_ = len(run.costs)
        self.loss_curve_ = run.costs
        self.norma_curve_ = run.normas
        if validate is not None:
            self.validation_scores_ = run.validation
            self.best_iteration_ = run.best_iteration
            self.best_validation_score_ = (max if higher_is_better else min)(run.validation)

    def save_model(self, path):
        """Writes the fitted model to the file path and its sidecar to
        path + ".json", as trelvox train writes them: trelvox predict and
        evaluate take the pair, and from_model reads it back."""
        check_is_fitted(self, "network_")
        names = getattr(self, "feature_names_in_", None)
        header = names is not None
        inputs = ([str(name) for name in names] if header else
                  [f"column {k}" for k in range(1, self.n_features_in_ + 1)])
        # Label names apart from the inputs', which predict finds by name.
        labels = [name + "_" * next(k for k in range(len(inputs) + 1)
                                    if name + "_" * k not in inputs)
                  for name in getattr(self, "_y_names", None) or self._label_names()]
        trained = getattr(self, "_trained_with", {})
        training = {"front_end": "python", "hidden": list(self.network_.layer_sizes[:-1]),
                    "iterations": self.max_iter,
                    "learning_rate": trained.get("learning_rate", self.learning_rate),
                    "learning_rate_schedule": self.learning_rate_schedule,
                    **{key: trained[key] for key in ("final_learning_rate", "chunks_undone")
                       if key in trained},
                    "weight_decay": self.weight_decay, "tolerance": self.tol,
                    "init_range": self.init_range, "seed": trained.get("seed"),
                    "workers": self.network_.worker_count,
                    "patterns": self.network_.pattern_count,
                    "iterations_run": getattr(self, "n_iter_", 0)}
        if hasattr(self, "best_iteration_"):
            # As the command records --validation and --patience, so that
            # from_model gives the parameters back.
            training.update(validation=self.validation_fraction, patience=self.n_iter_no_change,
                            best_iteration=self.best_iteration_)
            training[self._validation_key] = self.best_validation_score_
        _model_files.write(path, self.network_, task=self._task, input_names=inputs,
                           label_names=labels, header=header,
                           input_scaling=self._input_scaling,
                           target_scaling=getattr(self, "_target_scaling", None),
                           classes=self._class_names(), training=training)

    @classmethod
    def from_model(cls, path):
        """The fitted estimator of a model file and its sidecar
        (path + ".json"), as trelvox train or save_model write them. Its X
        takes the model's input columns in their order; the parameters are
        those the sidecar records. Raises ValueError for a sidecar that is
        missing, damaged, of another model file or of the other task."""
        parts = _model_files.read(path, cls._task)
        network, training = parts["network"], parts["training"]
        estimator = cls()
        sizes = network.layer_sizes
        parameters = dict(hidden_layer_sizes=tuple(sizes[:-1]), n_workers=network.worker_count)
        # A sidecar from before the schedule was recorded: the fixed rate.
        parameters["learning_rate_schedule"] = training.get("learning_rate_schedule", "fixed")
        if parts["sidecar"]["scaling"]["kind"] in KINDS:
            parameters["input_scaling"] = parts["sidecar"]["scaling"]["kind"]
        for name, key in (("max_iter", "iterations"), ("learning_rate", "learning_rate"),
                          ("weight_decay", "weight_decay"), ("tol", "tolerance"),
                          ("init_range", "init_range"), ("random_state", "seed")):
            if training.get(key) is not None:
                parameters[name] = training[key]
        if training.get("patience"):
            parameters.update(early_stopping=True, n_iter_no_change=training["patience"],
                              validation_fraction=training.get("validation", 0.1))
        estimator.set_params(**parameters)
        estimator.network_ = network
        estimator._input_scaling = parts["input_scaling"]
        estimator.n_features_in_ = len(parts["input_names"])
        if parts["header"]:
            estimator.feature_names_in_ = np.array(parts["input_names"], dtype=object)
        estimator.n_iter_ = int(training.get("iterations_run", 0))
        if training.get("patience") and "best_iteration" in training:
            estimator.best_iteration_ = int(training["best_iteration"])
            if cls._validation_key in training:
                estimator.best_validation_score_ = float(training[cls._validation_key])
        estimator._y_names = list(parts["label_names"])
        estimator._set_outputs(parts)
        return estimator

    def _outputs(self, X):
        check_is_fitted(self, "network_")
        X = self._validate_data(X, reset=False, dtype=np.float64)
        return self.network_.recognize(self._input_scaling(X))


_PARAMETERS = """
    Parameters
    ----------
    hidden_layer_sizes : "auto", int or sequence of int, default="auto"
        Units of each hidden layer; () trains no hidden layer. "auto" is one
        layer of {per_output} units per output (class or target), at least
        {least} and at most {most}.
    max_iter : int, default={iterations}
        Most training iterations, each one step of batch gradient descent
        over all samples.
    learning_rate : {learning_rate}
        Step size of gradient descent (the library's alpha); with the
        adaptive schedule the step the first chunk takes.
    learning_rate_schedule : {{"fixed", "adaptive"}}, default="{schedule}"
        "fixed" trains with learning_rate throughout. "adaptive" judges every
        chunk of max_iter/200 iterations (two or more) by the cost J of its
        first and last iteration: while J falls the rate grows by
        {growth_percent}% for the next chunk; a chunk that raised J (or took the
        weights beyond the finite numbers) is undone, the weights going back
        to a copy from before it, and the rate is multiplied by {cut}.
        Undone iterations count towards max_iter. The same as the command's
        --learning-rate-schedule.
    weight_decay : float, default={weight_decay}
        Weight decay coefficient (the library's lambda): each iteration
        takes weight·weight_decay/n_samples off every weight.
    tol : float, default={tol}
        Training stops after the first iteration whose norma, the mean
        squared output error per sample on the scaled targets, is below tol
        (once the training samples are fit that closely); 0 runs all
        max_iter iterations.
    n_workers : int, default={workers}
        Worker copies of the network that train in parallel on the library's
        threads (at most one per core), each on its own share of the
        samples; at most one per sample is built. The result depends on the
        number of workers (it fixes the order of the sums), not on the
        threads that run them, so the default, a fixed count, gives the same
        model on every machine, and the same bytes as the trelvox command's.
    init_range : float, default={init_range}
        Initial weights are drawn uniformly from [-init_range, init_range].
    random_state : int, RandomState instance or None, default=None
        Seeds the C runtime's generator, which the library draws the initial
        weights from: an int seeds it with itself, so the same int and the
        same n_workers give the same model bit for bit (on one platform:
        Windows and Linux differ in exp and log); None draws a seed. On
        Linux 0 and 1 give the same model, since glibc's srand takes 0 as 1
        (the Windows runtime does not).

    early_stopping : bool, default=False
        Holds out validation_fraction of the samples (evenly spaced within
        each class, as the command's --validation) and stops once
        n_iter_no_change iterations have brought no better held-out accuracy
        (for the regressor: no lower held-out norma), checked every
        max_iter/200 iterations; the model kept is that of the best check,
        trained again from the same seed. With the same settings the
        command's --validation F --patience N gives the same model.
    validation_fraction : float, default=0.1
        The share held out for early stopping, above 0 and at most 0.9.
    n_iter_no_change : int, default={patience}
        Iterations without a better held-out figure before early stopping
        ends the fit.

    input_scaling : {{"centred", "minmax"}}, default="{scaling}"
        How inputs are scaled column by column by the training data's
        minimum and maximum before they reach the network: "minmax" to 0..1,
        u = (x - min) / (max - min); "centred" to -1..1, 2 u - 1. A constant
        column becomes 0. Prediction scales by the same numbers. The same as
        the command's --scaling.
"""

_ATTRIBUTES = """
    network_ : trelvox.Network
        The trained network (on scaled inputs).
    n_iter_ : int
        Iterations run.
    loss_curve_ : list of float
        The cost before each iteration: the cross-entropy per sample plus
        the weight penalty once, whatever n_workers (the library's J adds the
        penalty once per worker; the penalty is measured before one iteration
        in twenty, most at the start, and the last, at the cost of a 20th of
        the fit, and interpolated between).
    norma_curve_ : list of float
        Norma before each iteration: the mean squared output error per
        sample, which tol is compared with.
    validation_scores_ : list of float
        With early_stopping: the held-out figure of every check.
    best_validation_score_ : float
        With early_stopping: the best of them.
    best_iteration_ : int
        With early_stopping: the iterations of the model kept.
    final_learning_rate_ : float
        With the adaptive schedule: the rate the last chunk ran with.
    n_chunks_undone_ : int
        With the adaptive schedule: the chunks undone because they raised J.
    n_features_in_ : int
        Number of input columns seen in fit.
    feature_names_in_ : ndarray of str
        Column names seen in fit, when X had string column names.
"""


# The defaults both estimators' parameter texts show.
_SHARED_DEFAULTS = dict(per_output=HIDDEN_PER_OUTPUT, least=HIDDEN_LEAST, most=HIDDEN_MOST,
                        init_range=INIT_RANGE, scaling=INPUT_SCALING,
                        growth_percent=round((RATE_GROWTH - 1) * 100), cut=RATE_CUT,
                        workers=WORKERS, patience=PATIENCE)


class TrelvoxClassifier(ClassifierMixin, _TrelvoxEstimator):
    __doc__ = ("""Multi-class classifier: a Trelvox network with one sigmoid output per
    class, trained on one-hot targets by batch gradient descent on the
    cross-entropy cost.
    """ + _PARAMETERS.format(
        learning_rate='float or "auto", default="auto"\n'
                      f'        "auto" is {_TWO["learning_rate"]} for two classes and '
                      f'{_MORE["learning_rate"]} for more.',
        weight_decay=_TWO["weight_decay"], tol=_TWO["tolerance"],
        iterations=_TWO["iterations"], schedule=_TWO["learning_rate_schedule"],
        **_SHARED_DEFAULTS) + """
    Attributes
    ----------
    classes_ : ndarray
        The class labels, sorted; output k of the network stands for
        classes_[k].""" + _ATTRIBUTES)

    def __init__(self, hidden_layer_sizes="auto", max_iter=_TWO["iterations"],
                 learning_rate="auto",
                 learning_rate_schedule=_TWO["learning_rate_schedule"],
                 weight_decay=_TWO["weight_decay"],
                 tol=_TWO["tolerance"], n_workers=WORKERS, init_range=INIT_RANGE,
                 random_state=None, early_stopping=False, validation_fraction=0.1,
                 n_iter_no_change=PATIENCE, input_scaling=INPUT_SCALING):
        super().__init__(hidden_layer_sizes, max_iter, learning_rate, learning_rate_schedule,
                         weight_decay, tol, n_workers, init_range, random_state, early_stopping,
                         validation_fraction, n_iter_no_change, input_scaling)

    def _automatic_rate(self):
        return isinstance(self.learning_rate, str) and self.learning_rate == "auto"

    def _rate(self, outputs):
        # Measured: with more outputs a step of 4 oscillates, with two a step
        # of 2 stays on the plateaus longer.
        if self._automatic_rate():
            return TASKS[_defaults.classifier_task(outputs)]["learning_rate"]
        return self.learning_rate

    def fit(self, X, y):
        """Trains on samples X (n_samples, n_features) and labels y."""
        self._check_parameters()
        self._y_names = _target_names(y)
        X, y = self._validate_data(X, y, dtype=np.float64)
        check_classification_targets(y)
        classes, labels = np.unique(y, return_inverse=True)
        if len(classes) < 2:
            raise ValueError("Classifier can't train when only one class is present "
                             f"(y holds only {classes[0]!r})")
        held = self._held_out(labels)
        self._input_scaling = InputScaling(X[~held], self.input_scaling)
        targets = np.zeros((X.shape[0], len(classes)))
        targets[np.arange(X.shape[0]), labels] = 1.0
        validate = None
        if held.any():
            inputs, truth = self._input_scaling(X[held]), labels[held]

            def validate(network):  # the held-out accuracy
                return np.count_nonzero(network.recognize(inputs).argmax(axis=1) == truth) / len(truth)
        self._train(self._input_scaling(X[~held]), targets[~held], validate)
        self.classes_ = classes
        return self

    _task = "classification"
    _validation_key = "validation_accuracy"  # the sidecar's name for the best held-out figure

    def _label_names(self):
        return ["label"]

    def _class_names(self):
        return [str(label) for label in self.classes_]

    def _set_outputs(self, parts):
        self.classes_ = _labels_from_text(parts["classes"])

    def predict_proba(self, X):
        """Class probabilities: the network's outputs divided by their sum
        (each row sums to 1; columns in the order of classes_)."""
        outputs = self._outputs(X)
        totals = outputs.sum(axis=1, keepdims=True)
        uniform = np.full_like(outputs, 1.0 / outputs.shape[1])
        return np.where(totals > 0, outputs / np.where(totals > 0, totals, 1.0), uniform)

    def predict(self, X):
        """The most probable class of each sample."""
        proba = self.predict_proba(X)
        return self.classes_[np.argmax(proba, axis=1)]


class TrelvoxRegressor(RegressorMixin, _TrelvoxEstimator):
    __doc__ = ("""Regressor: a Trelvox network with one sigmoid output per target,
    each target scaled linearly into [0, 1] by its training range and
    back (so predictions stay within the training targets' range), trained by batch gradient descent on the cross-entropy cost.
    Several targets (a 2-D y) train one network together.
    """ + _PARAMETERS.format(
        learning_rate=f"float, default={_REGRESSION['learning_rate']}",
        weight_decay=_REGRESSION["weight_decay"], tol=_REGRESSION["tolerance"],
        iterations=_REGRESSION["iterations"], schedule=_REGRESSION["learning_rate_schedule"],
        **_SHARED_DEFAULTS) + """
    Attributes
    ----------""" + _ATTRIBUTES)

    def __init__(self, hidden_layer_sizes="auto", max_iter=_REGRESSION["iterations"],
                 learning_rate=_REGRESSION["learning_rate"],
                 learning_rate_schedule=_REGRESSION["learning_rate_schedule"],
                 weight_decay=_REGRESSION["weight_decay"], tol=_REGRESSION["tolerance"],
                 n_workers=WORKERS, init_range=INIT_RANGE, random_state=None,
                 early_stopping=False, validation_fraction=0.1, n_iter_no_change=PATIENCE,
                 input_scaling=INPUT_SCALING):
        super().__init__(hidden_layer_sizes, max_iter, learning_rate, learning_rate_schedule,
                         weight_decay, tol, n_workers, init_range, random_state, early_stopping,
                         validation_fraction, n_iter_no_change, input_scaling)

    def fit(self, X, y):
        """Trains on samples X (n_samples, n_features) and targets y
        (n_samples,) or (n_samples, n_targets)."""
        self._check_parameters()
        self._y_names = _target_names(y)
        X, y = self._validate_data(X, y, dtype=np.float64, multi_output=True, y_numeric=True)
        y = np.asarray(y, dtype=np.float64)
        self._one_target = y.ndim == 1
        Y = y.reshape(len(y), -1)
        held = self._held_out(np.zeros(len(Y), dtype=np.intp))
        self._input_scaling = InputScaling(X[~held], self.input_scaling)
        self._target_scaling = TargetScaling(Y[~held], TARGET_LOW, TARGET_HIGH)
        validate = None
        if held.any():
            inputs, truth = self._input_scaling(X[held]), self._target_scaling(Y[held])

            def validate(network):  # norma of the held-out rows, summed in row order
                squares = ((network.recognize(inputs) - truth) ** 2).ravel()
                return np.cumsum(squares)[-1] / len(truth)
        self._train(self._input_scaling(X[~held]), self._target_scaling(Y[~held]), validate,
                    higher_is_better=False)
        return self

    def predict(self, X):
        """Predicted targets: (n_samples,) when fit had a 1-D y, else
        (n_samples, n_targets)."""
        outputs = self._outputs(X)
        values = self._target_scaling.inverse(outputs)
        return values[:, 0] if self._one_target else values

    _task = "regression"
    _validation_key = "validation_norma"

    def _label_names(self):
        width = len(self._target_scaling.offset)
        return ["target"] if width == 1 else [f"target {k}" for k in range(1, width + 1)]

    def _class_names(self):
        return None

    def _set_outputs(self, parts):
        self._target_scaling = parts["target_scaling"]
        self._one_target = len(parts["label_names"]) == 1

    def _more_tags(self):
        return {"multioutput": True}
