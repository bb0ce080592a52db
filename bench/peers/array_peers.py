#!/usr/bin/python3
"""The peers' side of bench/peers: the training job as a numpy or PyTorch
user would write it, float64, full batch: sigmoid layers, cross-entropy
deltas, weight decay on every weight (biases too, as in Trelvox), the same
update. Like Trelvox's side in the benchmark, the iterations compute the
gradient and the step but not the cost J, which nothing shows.

  array_peers.py numpy|torch DATA ITERATIONS THREADS...

DATA: int32 rows, inputs, outputs, hidden, then the float64 inputs and
targets, row by row (peers.cpp writes it). For each thread count, after a
warm-up, prints "threads N ms MS" (MS: per iteration); first a line
"kernel ..." with what threadpoolctl reports of the BLAS and OpenMP
libraries loaded.
"""
import sys
import time

import numpy as np
from threadpoolctl import threadpool_info, threadpool_limits

WARM_UP_SECONDS = 0.1


def read(path):
    header = np.fromfile(path, dtype=np.int32, count=4)
    rows, inputs, outputs, hidden = (int(v) for v in header)
    values = np.fromfile(path, dtype=np.float64, offset=16)
    x = values[: rows * inputs].reshape(rows, inputs)
    y = values[rows * inputs:].reshape(rows, outputs)
    if y.shape[0] * y.shape[1] != rows * outputs:
        raise ValueError("%s is shorter than its header says" % path)
    return x, y, hidden


def numpy_trainer(x, y, hidden, alpha=0.7, lam=0.0):
    rng = np.random.default_rng(1)
    m, n = x.shape
    o = y.shape[1]
    w1 = rng.uniform(-0.1, 0.1, (hidden, n))
    b1 = rng.uniform(-0.1, 0.1, hidden)
    w2 = rng.uniform(-0.1, 0.1, (o, hidden))
    b2 = rng.uniform(-0.1, 0.1, o)

    def iterate():
        nonlocal w1, b1, w2, b2
        a2 = 1.0 / (1.0 + np.exp(-(x @ w1.T + b1)))
        h = 1.0 / (1.0 + np.exp(-(a2 @ w2.T + b2)))
        d3 = h - y
        d2 = (d3 @ w2) * a2 * (1.0 - a2)
        decay = lam / m
        w2 = w2 - (alpha * (d3.T @ a2) / m + decay * w2)
        b2 = b2 - (alpha * d3.sum(axis=0) / m + decay * b2)
        w1 = w1 - (alpha * (d2.T @ x) / m + decay * w1)
        b1 = b1 - (alpha * d2.sum(axis=0) / m + decay * b1)

    return iterate


def torch_trainer(x, y, hidden, alpha=0.7, lam=0.0):
    import torch

    torch.manual_seed(1)
    xt = torch.from_numpy(np.ascontiguousarray(x))
    yt = torch.from_numpy(np.ascontiguousarray(y))
    m, n = xt.shape
    o = yt.shape[1]

    def uniform(*shape):
        return (torch.rand(*shape, dtype=torch.float64) * 0.2 - 0.1)

    w = {"w1": uniform(hidden, n), "b1": uniform(hidden), "w2": uniform(o, hidden), "b2": uniform(o)}

    @torch.no_grad()
    def iterate():
        a2 = torch.sigmoid(torch.addmm(w["b1"], xt, w["w1"].T))
        h = torch.sigmoid(torch.addmm(w["b2"], a2, w["w2"].T))
        d3 = h - yt
        d2 = (d3 @ w["w2"]) * a2 * (1.0 - a2)
        decay = lam / m
        w["w2"] = w["w2"] - (alpha * (d3.T @ a2) / m + decay * w["w2"])
        w["b2"] = w["b2"] - (alpha * d3.sum(dim=0) / m + decay * w["b2"])
        w["w1"] = w["w1"] - (alpha * (d2.T @ xt) / m + decay * w["w1"])
        w["b1"] = w["b1"] - (alpha * d2.sum(dim=0) / m + decay * w["b1"])

    return iterate, torch


def kernel_line():
    parts = []
    for lib in threadpool_info():
        text = "%s %s" % (lib.get("internal_api"), lib.get("version") or "")
        if lib.get("architecture"):
            text += " kernel %s" % lib["architecture"]
        if lib.get("threading_layer"):
            text += " (%s)" % lib["threading_layer"]
        parts.append(text.strip())
    return "kernel " + "; ".join(parts)


def main():
    if len(sys.argv) < 5 or sys.argv[1] not in ("numpy", "torch"):
        sys.exit("usage: array_peers.py numpy|torch DATA ITERATIONS THREADS...")
    library, path, iterations = sys.argv[1], sys.argv[2], int(sys.argv[3])
    threads = [int(t) for t in sys.argv[4:]]
    x, y, hidden = read(path)
    torch = None
    if library == "numpy":
        iterate = numpy_trainer(x, y, hidden)
    else:
        iterate, torch = torch_trainer(x, y, hidden)
    iterate()  # loads the kernels
    print(kernel_line(), flush=True)
    for count in threads:
        # PyTorch's own threads and the BLAS's both follow the count.
        with threadpool_limits(limits=count):
            if torch is not None:
                torch.set_num_threads(count)
            end = time.perf_counter() + WARM_UP_SECONDS
            iterate()
            while time.perf_counter() < end:
                iterate()
            start = time.perf_counter()
            for _ in range(iterations):
                iterate()
            ms = (time.perf_counter() - start) * 1000.0 / iterations
        print("threads %d ms %.6f" % (count, ms), flush=True)


if __name__ == "__main__":
    main()
