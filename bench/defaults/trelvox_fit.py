"""Trains and applies a Trelvox network through the `trelvox` package.

The package is the installed one, else the one in this source tree's
python/ folder. Its library is the one TRELVOX_LIBRARY names, else the
package's own copy, else this tree's build/linux/bin/libtrelvox.so.

The preprocessing is the estimators' (the package's InputScaling and
TargetScaling): each input column scaled to 0..1 by the training rows' own
minimum and maximum (constant columns to 0), class targets one-hot in sorted
class order, regression targets scaled linearly into [low, high] and back.
Unlike the estimators, training runs in chunks of txLearn calls, so that a
search can score the network after each chunk.
"""
import os
import sys
import tempfile
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_LIBRARY = os.path.join(HERE, "..", "..", "build", "linux", "bin", "libtrelvox.so")

try:
    import trelvox
except ImportError:  # not installed: the package of this source tree
    sys.path.insert(0, os.path.join(HERE, "..", "..", "python"))
    import trelvox
from trelvox._defaults import TARGET_HIGH, TARGET_LOW, WORKERS
from trelvox._scaling import InputScaling, TargetScaling
from trelvox import _training

if not os.environ.get("TRELVOX_LIBRARY"):
    try:
        trelvox.library_path()
    except trelvox.LibraryNotFoundError:
        os.environ["TRELVOX_LIBRARY"] = os.path.abspath(DEFAULT_LIBRARY)


class StandardInputs:
    """Scales each column to mean 0 and standard deviation 1 (constant columns to 0), for
    measuring it against the front ends' min-max scaling."""

    def __init__(self, X):
        self.mean = X.mean(axis=0)
        sd = X.std(axis=0)
        self.scale = np.where(sd > 0, 1.0 / np.where(sd > 0, sd, 1.0), 0.0)

    def __call__(self, X):
        return np.ascontiguousarray((X - self.mean) * self.scale, dtype=np.float64)


def input_scaling(p, X):
    """p['scaling']: 'standard', else the front ends' 'centred' (-1..1 by the
    range) or 'minmax' (0..1, the default here)."""
    kind = p.get("scaling", "minmax")
    if kind == "standard":
        return StandardInputs(X)
    return InputScaling(X, kind)


class Net:
    """One network with the given hidden sizes; trains in chunks of txLearn calls."""

    def __init__(self, inputs, hidden, outputs, patterns, workers, init_range, seed, iterations):
        # Room for the construction lines and one progress line per iteration (at most 80
        # bytes each): lines that do not fit are dropped, and the iteration count is read
        # from them.
        self.network = trelvox.Network(inputs, list(hidden) + [outputs], patterns, workers,
                                       init_range, seed=seed,
                                       log_capacity=80 * (iterations + workers + 8))

    def set_patterns(self, X, T):
        self.network.set_patterns(X, T)

    def learn(self, iterations, alpha, epsilon, lam):
        return self.network.learn(iterations, alpha, epsilon, lam)

    def iterations_logged(self):
        return self.network.log.count("Iteration ")

    def recognize(self, X):
        return self.network.recognize(np.ascontiguousarray(X, dtype=np.float64))


def train(X, T, p, checkpoints=None, on_checkpoint=None, validate=None):
    """Trains on scaled inputs X and targets T with the settings p (a dict).

    Runs chunks of p['chunk'] iterations until p['iterations'] have run or the
    mean squared error per pattern falls below p['tol'] (txLearn's own stop
    test: a chunk that stops early returns before its count). Returns the
    network, the iterations run (counted from the log's progress lines) and the
    norma after each chunk.

    p['adapt'] = (iterations, grow, cut): chunks of that many iterations, after each
    of which the rate grows by the factor grow while norma falls and is
    multiplied by cut when it rises (the weights of the chunk are kept).
    p['restore'] = (iterations, grow, cut): the same with the library's J, and a
    chunk whose last J is above its first is undone: the weights go back to a
    copy from before it (saved to a file and loaded back).
    validate (with p['patience']): the held-out figure after each chunk, higher
    is better; stops once patience iterations brought no better one and keeps
    the best network seen.
    """
    workers = max(1, min(p.get("workers", WORKERS), X.shape[0]))
    net = Net(X.shape[1], p["hidden"], T.shape[1], X.shape[0], workers, p["init_range"],
              p.get("seed", 1), p["iterations"])
    net.set_patterns(X, T)
    done, curve = 0, []
    chunk = p.get("chunk", 50)
    tol = p.get("tol", 0.0)
    adapt, restore = p.get("adapt"), p.get("restore")
    if adapt:
        chunk = adapt[0]
    if restore:
        chunk = restore[0]
    alpha, previous = p["alpha"], None
    folder = tempfile.TemporaryDirectory(prefix="trelvox-fit-") if (restore or validate) else None
    copy = os.path.join(folder.name, "before.bin") if folder else None
    best_copy = os.path.join(folder.name, "best.bin") if folder else None
    best, best_done, ran = None, 0, 0
    log = _training._Log(net.network)
    if restore:
        net.network.save(copy)
    while done < p["iterations"]:
        n = min(chunk, p["iterations"] - done)
        norma = net.learn(n, alpha, tol, p["lambda"])
        lines = log.read()
        ran += len(lines)
        done += n
        if (restore and len(lines) >= 2 and np.isfinite(lines[0][0]) and not norma < tol
                and (not np.isfinite(lines[-1][0]) or lines[-1][0] > lines[0][0])):
            # The chunk raised the cost: back to the weights before it, at a smaller rate.
            net.network.close()
            net.network = trelvox.Network.load(copy, log_capacity=80 * (p["iterations"] + workers + 8))
            net.set_patterns(X, T)
            log = _training._Log(net.network)
            alpha *= restore[2]
            continue
        curve.append(norma)
        if restore:
            alpha *= restore[1]
            net.network.save(copy)
        if on_checkpoint is not None:
            on_checkpoint(net, done)
        if validate is not None:
            value = validate(net)
            if best is None or value > best:
                best, best_done = value, done
                net.network.save(best_copy)
        if tol > 0 and norma < tol:
            break
        if validate is not None and done - best_done >= p["patience"]:
            break
        if adapt and previous is not None:
            alpha *= adapt[1] if norma < previous else adapt[2]
        previous = norma
    if validate is not None and best_done < done:
        net.network.close()
        net.network = trelvox.Network.load(best_copy, log_capacity=4096 + 64 * workers)
    if folder:
        folder.cleanup()
    return net, ran, curve


def hidden_for(p, inputs, outputs):
    """p['hidden'], or with p['hidden_rule'] = (factor, low, high) one layer of
    factor * (inputs + outputs) units within low..high."""
    rule = p.get("hidden_rule")
    if not rule:
        return p["hidden"]
    factor, low, high = rule
    units = factor * (inputs + outputs) + p.get("hidden_per_output", 0) * outputs
    return [int(min(high, max(low, round(units))))]


class _Model:
    """Common fit: prepare() scales the inputs and builds the targets, then chunked training.
    p['validation'] > 0 holds out that share (evenly spaced within each class, as the
    front ends' early stopping does) for early stopping with p['patience']."""

    def __init__(self, **p):
        self.p = p

    def fit(self, X, y, on_checkpoint=None):
        groups = self.groups(y)
        held = _training.hold_out(groups, self.p.get("validation", 0.0))
        validate = None
        if held.any():
            Xv, yv = X[held], y[held]
            X, y = X[~held], y[~held]
        Xs, T = self.prepare(X, y)
        if held.any():
            validate = lambda net: self.held_out_figure(net, Xv, yv)
        p = dict(self.p, hidden=hidden_for(self.p, Xs.shape[1], T.shape[1]))
        start = time.perf_counter()
        self.net, self.n_iter_, self.curve_ = train(Xs, T, p, on_checkpoint=on_checkpoint,
                                                    validate=validate)
        self.fit_time_ = time.perf_counter() - start
        return self


class Classifier(_Model):
    def groups(self, y):
        return np.unique(y, return_inverse=True)[1]

    def held_out_figure(self, net, X, y):  # accuracy
        return float(np.mean(self.classes_[net.recognize(self.scaler(X)).argmax(axis=1)] == y))

    def prepare(self, X, y):
        self.scaler = input_scaling(self.p, X)
        self.classes_ = np.unique(y)
        T = (y[:, None] == self.classes_[None, :]).astype(np.float64)
        return self.scaler(X), T

    def predict(self, X):
        out = self.net.recognize(self.scaler(X))
        return self.classes_[out.argmax(axis=1)]

    def score(self, X, y):
        return float(np.mean(self.predict(X) == y))


class Regressor(_Model):
    def groups(self, y):
        return np.zeros(len(y), dtype=np.intp)

    def held_out_figure(self, net, X, y):  # minus the norma on the scaled targets
        y = np.asarray(y, dtype=np.float64).reshape(len(y), -1)
        return -float(np.sum((net.recognize(self.scaler(X)) - self.targets(y)) ** 2) / len(y))

    def prepare(self, X, y):
        y = np.asarray(y, dtype=np.float64).reshape(len(y), -1)
        self.scaler = input_scaling(self.p, X)
        low, high = self.p.get("target_range", (TARGET_LOW, TARGET_HIGH))
        self.targets = TargetScaling(y, low, high)
        return self.scaler(X), self.targets(y)

    def predict(self, X):
        y = self.targets.inverse(self.net.recognize(self.scaler(X)))
        return y[:, 0] if y.shape[1] == 1 else y

    def score(self, X, y):
        y = np.asarray(y, dtype=np.float64)
        pred = self.predict(X)
        return float(1.0 - np.sum((y - pred) ** 2) / np.sum((y - y.mean(axis=0)) ** 2))
