"""trelvox.Network: the library's network functions on numpy arrays."""
import ctypes
import os
import tempfile

import numpy as np

from . import _library
from ._handle import LibraryHandle
from ._model_shape import check_copies, model_bytes, read_model_shape
from ._validation import (DOUBLE_BYTES, check_memory, count, finite_real, fits_count,
                          float_array, matrix)

DEFAULT_LOG_CAPACITY = 1 << 16
LOG_ENCODING = "cp1251"  # the library's messages: Windows-1251 and ASCII bytes
SEED_MAX = 2**32 - 1     # srand takes an unsigned int


def _network_bytes(inputs, layer_sizes, workers, patterns):
    """Bytes a network of this shape holds once it trains: per layer of n
    inputs and u units, the network's four weight forms, its gradient and
    the sum the workers' parts are gathered into, about (n + 1)·u doubles
    each, and the split of its weights for the fixed-point sums; per worker
    and layer only the pass's buffers (its gradient sum, (n + 1)·u doubles,
    and a few vectors of u or n); and one table of the patterns, whose rows
    the workers read where they lie. The workers hold no weights of their
    own."""
    values, previous = 0, inputs
    for units in layer_sizes:
        weights = (previous + 1) * units
        quanta = (units + 3) // 4 * 4
        values += 6 * weights + quanta + quanta // 2 * 3 * (previous + 1)
        values += workers * (weights + 3 * units + 3 * previous)
        previous = units
    nonzero_lists = workers * 4 * (inputs + 3)  # 32-bit input indices
    return (values + _pattern_values(patterns, inputs, layer_sizes[-1])) * DOUBLE_BYTES \
        + nonzero_lists


def _pattern_values(patterns, inputs, outputs):
    return patterns * (inputs + outputs)


class Network(LibraryHandle):
    """A feed-forward network of sigmoid units, owned by this object.

    ``Network(inputs, layer_sizes, patterns, workers=1, init_range=0.5)``
    builds a network of ``inputs`` inputs and one layer per entry of
    ``layer_sizes`` (the last entry is the number of outputs), to be trained
    on exactly ``patterns`` patterns split among ``workers`` worker copies
    that train in parallel. Its initial weights are drawn uniformly from
    [-init_range, init_range] by the C runtime's generator; give ``seed`` to
    seed that generator first, so that the same seed builds the same weights
    bit for bit.

    The network frees its library handle and log buffer when it is closed
    (``close()`` or the end of a ``with`` block) or collected. It pickles and
    copies through the bytes of its model file (the training patterns are
    not part of it). One network may be shared between threads; its calls
    then take turns. Training releases the GIL.

    Bad arguments raise TypeError or ValueError before anything reaches the
    library; a request whose arrays would not fit in the machine's memory
    raises MemoryError.
    """

    def __init__(self, inputs, layer_sizes, patterns, workers=1, init_range=0.5, *,
                 seed=None, log_capacity=DEFAULT_LOG_CAPACITY):
        inputs = count(inputs, "inputs", 1)
        sizes = self._layer_sizes(layer_sizes)
        patterns = count(patterns, "patterns", 1)
        workers = count(workers, "workers", 1)
        if workers > patterns:
            raise ValueError(f"workers ({workers}) must not exceed patterns ({patterns})")
        init_range = finite_real(init_range, "init_range")
        if seed is not None:
            seed = count(seed, "seed", maximum=SEED_MAX)
        previous = inputs
        for k, units in enumerate(sizes):
            fits_count((previous + 1) * units, f"the weights of layer {k + 1}")
            previous = units
        fits_count(patterns * inputs, "the training inputs")
        fits_count(patterns * sizes[-1], "the training targets")
        check_memory(_network_bytes(inputs, sizes, workers, patterns), "the network")

        self._start(log_capacity)
        lib = _library.library()
        with _library.generator_lock:
            if seed is not None:
                _library.seed_generator(seed)
            self._handle = lib.txCreate(inputs, len(sizes) + 1, patterns, workers, init_range,
                                        _library.int_array(sizes), self._log_capacity,
                                        self._log_buffer)
        self._set_shape(inputs, sizes, workers, patterns)
        self._patterns_set = False
        self._loaded_without_patterns = False

    @staticmethod
    def _layer_sizes(layer_sizes):
        if isinstance(layer_sizes, (str, bytes)) or not hasattr(layer_sizes, "__len__"):
            raise TypeError("layer_sizes must be a sequence of unit counts, not "
                            f"{type(layer_sizes).__name__}")
        sizes = [count(units, f"layer_sizes[{k}]", 1) for k, units in enumerate(layer_sizes)]
        if not sizes:
            raise ValueError("layer_sizes must hold at least the output layer's size")
        return sizes

    _delete = "txDelete"
    _noun = "network"

    def _start(self, log_capacity):
        self._own()
        self._log_capacity = count(log_capacity, "log_capacity")
        # At least one byte, so that the buffer is never a null pointer.
        self._log_buffer = ctypes.create_string_buffer(max(self._log_capacity, 1))

    def _set_shape(self, inputs, sizes, workers, patterns):
        self._input_count = inputs
        self._layer_sizes_value = tuple(sizes)
        self._worker_count = workers
        self._pattern_count = patterns

    @classmethod
    def load(cls, path, *, log_capacity=DEFAULT_LOG_CAPACITY):
        """The network saved in the model file at path.

        Raises FileNotFoundError (or another OSError) when the file cannot be
        read and ValueError when it does not hold a valid model: one the
        library does not load, or one whose copies of the weights, layer
        numbers or pattern counts disagree, as in no file the library
        writes (the checks of ``trelvox info``). A loaded
        network recognises at once; it trains once set_patterns has given it
        exactly as many patterns as the network it was saved from had.
        """
        shape, size = read_model_shape(path)
        narrow = _library.load_path(path)
        # The library's copy of the file and the chains it builds from it,
        # and the bytes read here to check the weights' copies.
        check_memory(5 * size, f"loading {os.fsdecode(path)}")
        network = cls.__new__(cls)
        network._start(log_capacity)
        lib = _library.library()
        with _library.generator_lock:  # loading builds layers, which draws
            network._handle = lib.txLoad(narrow, network._log_capacity, network._log_buffer)
        # A file the library does not load gives a network without layers,
        # whose output count is 0; a loaded one's is its last layer's.
        outputs = lib.txGetOutQnt(network._handle)
        if outputs != shape.layer_sizes[-1] or outputs != shape.output_count:
            network.close()
            raise ValueError(f"{os.fsdecode(path)}: not a valid Trelvox model file")
        try:
            with open(path, "rb") as file:
                check_copies(path, file.read(model_bytes(shape) + 1), shape)
        except BaseException:
            network.close()
            raise
        network._set_shape(shape.input_count, shape.layer_sizes, shape.worker_count,
                           shape.pattern_count)
        network._patterns_set = False
        network._loaded_without_patterns = True
        return network

    @classmethod
    def from_bytes(cls, data, *, log_capacity=DEFAULT_LOG_CAPACITY):
        """The network whose model file holds the bytes data."""
        with tempfile.TemporaryDirectory(prefix="trelvox-") as folder:
            path = os.path.join(folder, "model.bin")
            with open(path, "wb") as file:
                file.write(data)
            return cls.load(path, log_capacity=log_capacity)

    def to_bytes(self):
        """The bytes of this network's model file (written to a temporary
        file, whose path the library adds to the log as with save)."""
        with tempfile.TemporaryDirectory(prefix="trelvox-") as folder:
            path = os.path.join(folder, "model.bin")
            self.save(path)
            with open(path, "rb") as file:
                return file.read()

    def __reduce__(self):
        return (self.__class__.from_bytes, (self.to_bytes(),))

    # --- shape --------------------------------------------------------------

    @property
    def input_count(self):
        """Number of inputs (after a load, read from the model file's header)."""
        return self._input_count

    @property
    def output_count(self):
        """Number of outputs, as the library reports it."""
        return self._ask("txGetOutQnt")

    @property
    def layer_sizes(self):
        """Unit counts of the layers after the input layer, outputs last."""
        return self._layer_sizes_value

    @property
    def worker_count(self):
        """Number of worker copies that train in parallel."""
        return self._worker_count

    @property
    def pattern_count(self):
        """Number of patterns that set_patterns takes."""
        return self._pattern_count

    @property
    def log(self):
        """The library's messages so far, decoded from Windows-1251."""
        with self._lock:
            return self._log_buffer.value.decode(LOG_ENCODING, errors="replace")

    # --- work ---------------------------------------------------------------

    def set_patterns(self, inputs, targets):
        """Gives the network its training patterns (both arrays are copied).

        inputs: pattern_count rows of input_count values; targets:
        pattern_count rows of output_count values, finite numbers.
        """
        X = matrix(inputs, "inputs", self._pattern_count, self._input_count)
        T = matrix(targets, "targets", self._pattern_count, self._layer_sizes_value[-1])
        with self._lock:
            handle = self._live()
            if self._loaded_without_patterns:
                check_memory(DOUBLE_BYTES * _pattern_values(
                    self._pattern_count, self._input_count, self._layer_sizes_value[-1]),
                    "the patterns")
            _library.library().txSetPatterns(handle, X.ctypes.data, T.ctypes.data)
            self._patterns_set = True
            self._loaded_without_patterns = False

    def learn(self, iterations, alpha, epsilon=0.0, weight_decay=0.0):
        """Trains by batch gradient descent; returns norma.

        Runs at most iterations iterations with learning rate alpha and
        weight decay weight_decay, stopping after the first iteration whose
        norma (the mean squared output error per pattern) is below epsilon.
        Returns the norma of the last iteration run, 0.0 when iterations is 0.
        """
        iterations = count(iterations, "iterations")
        alpha = finite_real(alpha, "alpha")
        epsilon = finite_real(epsilon, "epsilon")
        weight_decay = finite_real(weight_decay, "weight_decay")
        with self._lock:
            handle = self._live()
            if not self._patterns_set:
                raise RuntimeError("set_patterns must give the network its patterns "
                                   "before it learns")
            return _library.library().txLearn(handle, iterations, alpha, epsilon,
                                              weight_decay)

    def recognize(self, inputs):
        """The network's outputs for one input row (1-D, giving a 1-D result)
        or for each row of a 2-D array (giving one row of outputs each)."""
        X = float_array(inputs, "inputs")
        if X.ndim not in (1, 2) or X.shape[-1] != self._input_count:
            raise ValueError(f"inputs must be a row of {self._input_count} values or a 2-D "
                             f"array of such rows, not of shape {X.shape}")
        rows = X[np.newaxis] if X.ndim == 1 else X
        with self._lock:
            handle = self._live()
            outputs = _library.library().txGetOutQnt(handle)
            result = np.empty((rows.shape[0], outputs))
            recognize = _library.library().txRecognize
            source, target = rows.ctypes.data, result.ctypes.data
            row_in, row_out = self._input_count * DOUBLE_BYTES, outputs * DOUBLE_BYTES
            for i in range(rows.shape[0]):
                recognize(handle, source + i * row_in, target + i * row_out)
        return result[0] if X.ndim == 1 else result

    def save(self, path):
        """Writes the model file at path (str, bytes or os.PathLike).

        An existing file is replaced only once the new one is complete.
        Raises OSError when the file could not be written.
        """
        units = _library.save_path(path)
        with self._lock:
            if not _library.library().txSave(self._live(), units):
                raise OSError(f"cannot write the model file {os.fsdecode(os.fspath(path))}")

    def __repr__(self):
        state = "closed" if self._handle is None else f"{self._worker_count} workers"
        return (f"<trelvox.Network {self._input_count}-"
                f"{'-'.join(map(str, self._layer_sizes_value))}, {state}>")
