"""The estimators' training loop, the `trelvox` command's own: chunks of
library calls with the held-out check between them, the cost with the weight
penalty once, and early stopping. Same chunks, same hold-out, same checks,
so that the same settings give the command's model, byte for byte."""
import bisect
import ctypes
import math
import os
import re
import tempfile
from collections import namedtuple

import numpy as np

PROGRESS_STEPS = 200  # chunks in a run
LINE_BYTES = 80       # the library's longest progress line
# A run measures the penalty before this share of its iterations: a probe
# costs one iteration, so it adds 1/20 to the run whatever its length.
ITERATIONS_PER_PROBE = 20
_LINE = re.compile(rb"Iteration -?\d+: J = (\S+), norma = (\S+)\n")

# kept: (iterations run at its end, length, rate) of every chunk not undone,
# from which the weights at any of those ends are trained again.
TrainingRun = namedtuple("TrainingRun", "network costs normas validation best_iteration stopped_by "
                                         "kept undone final_rate")
SCHEDULES = ("fixed", "adaptive")


def chunk_length(iterations):
    return max(1, iterations // PROGRESS_STEPS)


def log_capacity(iterations, workers, saved_bytes=0):
    """Room for the creation lines, one line per iteration and one per
    measurement of the penalty, and saved_bytes for the path that each
    chunk's save of a weight copy adds."""
    lines = iterations + iterations // ITERATIONS_PER_PROBE + 16
    chunks = -(-iterations // chunk_length(iterations)) + 1
    return 4096 + 64 * workers + LINE_BYTES * lines + chunks * saved_bytes


class WeightCopy:
    """The weights before the current chunk, which the adaptive schedule
    goes back to: a model file in a temporary folder (the library has no
    other way to read or set weights). restore() gives a network with them
    and the training patterns, ready to train on."""

    def __init__(self, load, patterns):
        self._folder = tempfile.TemporaryDirectory(prefix="trelvox-weights-")
        self._path = os.path.join(self._folder.name, "before.bin")
        self._load, self._patterns = load, patterns

    def saved_bytes(self):
        """What one save adds to a network's log: the path."""
        return len(os.fsencode(self._path)) + 1

    def keep(self, network):
        network.save(self._path)

    def restore(self, log_capacity):
        network = self._load(self._path, log_capacity=log_capacity)
        network.set_patterns(*self._patterns)
        return network

    def close(self):
        self._folder.cleanup()


def hold_out(groups, fraction):
    """The held-out rows: evenly spaced rows of each group (class), so that
    the held-out share follows the groups' proportions without a draw."""
    held = np.zeros(len(groups), dtype=bool)
    if fraction <= 0.0:
        return held
    for group in range(int(groups.max()) + 1 if len(groups) else 0):
        rows = np.flatnonzero(groups == group)
        n = len(rows)
        m = math.floor(fraction * n + 0.5)
        m = min(max(m, 1 if n >= 2 else 0), n - 1 if n >= 2 else 0)
        for k in range(m):
            held[rows[int((k + 0.5) * n / m)]] = True
    return held


def measured_iterations(iterations):
    """The iterations (counted from 1) before which the penalty is measured:
    one per ITERATIONS_PER_PROBE, the run's last among them, at
    n (k/count)^3 for k = 1 .. count; they crowd the first iterations, where
    the penalty changes fastest. The command's arithmetic, operation for
    operation."""
    count = max(1, iterations // ITERATIONS_PER_PROBE)
    at = []
    for k in range(1, count + 1):
        x = k / count
        iteration = max(1, int(math.floor(x * x * x * iterations + 0.5)))
        if not at or iteration > at[-1]:
            at.append(iteration)
    return at


def _penalty_at(penalties, iteration):
    """Interpolated between the measured (iteration, penalty) points,
    extrapolated along the nearest two beyond them."""
    if not penalties:
        return 0.0
    if len(penalties) == 1:
        return penalties[0][1]
    # The first point past iteration (no penalty exceeds infinity).
    following = bisect.bisect_right(penalties, (iteration, math.inf), 1, len(penalties) - 1)
    (a, pa), (b, pb) = penalties[following - 1], penalties[following]
    if iteration == b:
        return pb  # pa + (pb - pa) need not round to pb
    return pa + (pb - pa) * (iteration - a) / (b - a)


class _Log:
    """The lines the library appends to a network's log."""

    def __init__(self, network):
        self._network = network
        self._offset = len(network._log_buffer.value)

    def read(self):
        """(J, norma) of each progress line since the last read, as the
        line gives them (six decimals)."""
        with self._network._lock:
            text = ctypes.string_at(ctypes.addressof(self._network._log_buffer) + self._offset)
        self._offset += len(text)
        return [(float(j), float(norma)) for j, norma in _LINE.findall(text)]


def train(network, iterations, rate, tol, decay, validate=None, patience=0,
          higher_is_better=True, schedule="fixed", growth=1.0, cut=1.0, copy=None,
          capacity=0):
    """Trains network (its log of log_capacity) as the command does.

    validate(network): called after every chunk, returns the held-out
    figure, better when higher (accuracy) or lower (norma); patience > 0
    stops once that many iterations have passed since the best one.
    schedule "adaptive" (with copy, a WeightCopy, and capacity, the log
    capacity of a network loaded from it): after every chunk of two
    iterations or more the rate grows by growth when the chunk's last J is
    not above its first; a chunk that raised J (or took the weights beyond
    the finite numbers) is undone, back to the copy from before it, and the
    rate multiplied by cut. The network returned may be another than the
    one given.
    """
    log = _Log(network)
    chunk = chunk_length(iterations)
    workers = network.worker_count
    extra_penalties = workers > 1 and decay > 0.0
    # A chunk of one iteration has no last J apart from its first: the
    # schedule needs two.
    adaptive = schedule == "adaptive" and copy is not None and chunk >= 2
    costs, normas, penalties, validation, kept = [], [], [], [], []
    best, best_iteration, stopped_by = None, 0, "iterations"
    measured_at = set(measured_iterations(iterations)) if extra_penalties else set()
    undone, final_rate = 0, rate
    done = 0
    if adaptive:
        copy.keep(network)
    while done < iterations:
        length = min(chunk, iterations - done)
        first = len(costs)
        ran = 0
        norma = 0.0
        # One iteration per call, for every iteration's norma in full; the
        # weights are the bits of one long call.
        while ran < length:
            following = done + ran + 1
            measured = following in measured_at
            if measured:
                # One iteration with learning rate and decay 0 leaves every
                # weight as it was and gives the cross-entropy alone as J.
                network.learn(1, 0.0, 0.0, 0.0)
                probe = log.read()
                entropy = probe[0][0] if probe else math.nan
            norma = network.learn(1, rate, tol, decay)
            line = log.read()
            j = line[0][0] if line else math.nan
            if measured:
                penalties.append((following, (j - entropy) / workers))
            costs.append(j)
            normas.append(norma)
            ran += 1
            if tol > norma:
                break
        done += ran
        final_rate = rate
        stopped = tol > norma
        # The chunk judged by its first and last J, as the command does.
        undo = False
        if adaptive and ran >= 2 and math.isfinite(costs[first]) \
                and math.isfinite(normas[first]) and not stopped:
            if not (math.isfinite(norma) and math.isfinite(costs[-1])) or costs[-1] > costs[first]:
                network.close()
                network = copy.restore(capacity)
                log = _Log(network)
                norma = normas[first]
                rate *= cut
                undone += 1
                undo = True
            else:
                rate *= growth
                copy.keep(network)
        if not undo:
            kept.append((done, ran, final_rate))
        if adaptive and not undo and not math.isfinite(norma):
            stopped_by = "diverged"  # from weights that were no numbers already
            break
        if validate is not None and not undo:
            value = validate(network)
            validation.append(value)
            if best is None or (value > best if higher_is_better else value < best):
                best, best_iteration = value, done
        if stopped:
            stopped_by = "tolerance"
            break
        if done == iterations:
            break
        if patience > 0 and validate is not None and done - best_iteration >= patience:
            stopped_by = "patience"
            break
    if extra_penalties:
        costs = [j - (workers - 1) * _penalty_at(penalties, k + 1) for k, j in enumerate(costs)]
    return TrainingRun(network, costs, normas, validation, best_iteration, stopped_by, kept,
                       undone, final_rate)


def train_again(network, kept, iterations, tol, decay):
    """Trains a freshly built network as train() did up to the end of the
    kept chunk at iterations: the same weights, bit for bit, since undone
    chunks left none changed."""
    for end, length, rate in kept:
        if end > iterations:
            break
        network.learn(length, rate, tol, decay)
