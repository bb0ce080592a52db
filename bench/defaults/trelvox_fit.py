"""Trains and applies a Trelvox network through the public C interface (ctypes).

The preprocessing is the one both front ends use: each input column scaled to
0..1 by the training rows' own minimum and maximum (constant columns to 0),
class targets one-hot in sorted class order, regression targets scaled
linearly into [low, high] and back.
"""
import ctypes
import os
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
try:
    import trelvox  # noqa: F401
except ImportError:  # not installed: the package of this source tree
    sys.path.insert(0, os.path.join(HERE, "..", "..", "python"))
DEFAULT_LIBRARY = os.path.join(HERE, "..", "..", "build", "linux", "bin", "libtrelvox.so")

_lib = None


def library():
    global _lib
    if _lib is None:
        lib = ctypes.CDLL(os.environ.get("TRELVOX_LIBRARY", DEFAULT_LIBRARY))
        dp = ctypes.POINTER(ctypes.c_double)
        lib.txCreate.restype = ctypes.c_void_p
        lib.txCreate.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                 ctypes.c_double, ctypes.POINTER(ctypes.c_int), ctypes.c_int,
                                 ctypes.c_char_p]
        lib.txDelete.argtypes = [ctypes.c_void_p]
        lib.txSetPatterns.argtypes = [ctypes.c_void_p, dp, dp]
        lib.txLearn.restype = ctypes.c_double
        lib.txLearn.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_double,
                                ctypes.c_double, ctypes.c_double]
        lib.txRecognize.argtypes = [ctypes.c_void_p, dp, dp]
        lib.txGetOutQnt.argtypes = [ctypes.c_void_p]
        _lib = lib
        _lib.libc = ctypes.CDLL(None)
    return _lib


def _ptr(a):
    return a.ctypes.data_as(ctypes.POINTER(ctypes.c_double))


class MinMaxInputs:
    """Scales each column to 0..1 by the training rows' range; constant columns become 0."""

    def fit(self, X):
        self.low = X.min(axis=0)
        span = X.max(axis=0) - self.low
        self.scale = np.where(span > 0, 1.0 / np.where(span > 0, span, 1.0), 0.0)
        return self

    def transform(self, X):
        return np.ascontiguousarray((X - self.low) * self.scale, dtype=np.float64)


class Net:
    """One network with the given hidden sizes; trains in chunks of txLearn calls."""

    def __init__(self, inputs, hidden, outputs, patterns, workers, init_range, seed, iterations):
        lib = library()
        sizes = list(hidden) + [outputs]
        self.outputs = outputs
        # Room for the construction lines and one progress line per iteration (at most 80
        # bytes each): lines that do not fit are dropped, and the iteration count is read
        # from them.
        self.log = ctypes.create_string_buffer(80 * (iterations + workers + 8))
        arr = (ctypes.c_int * len(sizes))(*sizes)
        lib.libc.srand(seed)
        self.handle = lib.txCreate(inputs, len(sizes) + 1, patterns, workers, init_range, arr,
                                   len(self.log), self.log)

    def set_patterns(self, X, T):
        self._X = np.ascontiguousarray(X, dtype=np.float64)
        self._T = np.ascontiguousarray(T, dtype=np.float64)
        library().txSetPatterns(self.handle, _ptr(self._X), _ptr(self._T))

    def learn(self, iterations, alpha, epsilon, lam):
        return library().txLearn(self.handle, iterations, alpha, epsilon, lam)

    def iterations_logged(self):
        return self.log.value.count(b"Iteration ")

    def recognize(self, X):
        X = np.ascontiguousarray(X, dtype=np.float64)
        out = np.empty((X.shape[0], self.outputs))
        lib = library()
        row = np.empty(self.outputs)
        for i in range(X.shape[0]):
            lib.txRecognize(self.handle, _ptr(X[i]), _ptr(row))
            out[i] = row
        return out

    def __del__(self):
        if getattr(self, "handle", None):
            library().txDelete(self.handle)
            self.handle = None


def train(X, T, p, checkpoints=None, on_checkpoint=None):
    """Trains on scaled inputs X and targets T with the settings p (a dict).

    Runs chunks of p['chunk'] iterations until p['iterations'] have run or the
    mean squared error per pattern falls below p['tol'] (txLearn's own stop
    test: a chunk that stops early returns before its count). Returns the
    network, the iterations run (counted from the log's progress lines) and the
    norma after each chunk.
    """
    workers = max(1, min(p.get("workers", 4), X.shape[0]))
    net = Net(X.shape[1], p["hidden"], T.shape[1], X.shape[0], workers, p["init_range"],
              p.get("seed", 1), p["iterations"])
    net.set_patterns(X, T)
    done, curve = 0, []
    chunk = p.get("chunk", 50)
    tol = p.get("tol", 0.0)
    while done < p["iterations"]:
        n = min(chunk, p["iterations"] - done)
        norma = net.learn(n, p["alpha"], tol, p["lambda"])
        curve.append(norma)
        done += n
        if on_checkpoint is not None:
            on_checkpoint(net, done)
        if tol > 0 and norma < tol:
            break
    return net, net.iterations_logged(), curve


class _Model:
    """Common fit: prepare() scales the inputs and builds the targets, then chunked training."""

    def __init__(self, **p):
        self.p = p

    def fit(self, X, y, on_checkpoint=None):
        Xs, T = self.prepare(X, y)
        start = time.perf_counter()
        self.net, self.n_iter_, self.curve_ = train(Xs, T, self.p, on_checkpoint=on_checkpoint)
        self.fit_time_ = time.perf_counter() - start
        return self


class Classifier(_Model):
    def prepare(self, X, y):
        self.scaler = MinMaxInputs().fit(X)
        self.classes_ = np.unique(y)
        T = (y[:, None] == self.classes_[None, :]).astype(np.float64)
        return self.scaler.transform(X), T

    def predict(self, X):
        out = self.net.recognize(self.scaler.transform(X))
        return self.classes_[out.argmax(axis=1)]

    def score(self, X, y):
        return float(np.mean(self.predict(X) == y))


class Regressor(_Model):
    def prepare(self, X, y):
        y = np.asarray(y, dtype=np.float64).reshape(len(y), -1)
        self.scaler = MinMaxInputs().fit(X)
        low, high = self.p.get("target_range", (0.1, 0.9))
        ylo, yhi = y.min(axis=0), y.max(axis=0)
        span = np.where(yhi > ylo, yhi - ylo, 1.0)
        self.t_scale = (high - low) / span
        self.t_low, self.y_low = low, ylo
        return self.scaler.transform(X), (y - ylo) * self.t_scale + low

    def predict(self, X):
        out = self.net.recognize(self.scaler.transform(X))
        y = (out - self.t_low) / self.t_scale + self.y_low
        return y[:, 0] if y.shape[1] == 1 else y

    def score(self, X, y):
        y = np.asarray(y, dtype=np.float64)
        pred = self.predict(X)
        return float(1.0 - np.sum((y - pred) ** 2) / np.sum((y - y.mean(axis=0)) ** 2))
