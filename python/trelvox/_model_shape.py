"""The shape of a network as its model file states it, and the checks of
the file that the library leaves to its callers.

The library has no function that reports a loaded network's input count or
layer sizes, so they are read from the file's header and layer records
(little-endian int32 fields; each layer record is 16 bytes of counts and
then 16·u·(2n + 1) bytes of weights for n inputs and u units, in four
forms: the weights, without their bias column, and the transposes of
both). The library checks the file's structure when it loads it (counts,
chains and length) but takes every weight form, record number and record
pattern count as stored, since a file it wrote always repeats them
exactly. A file in which they disagree has been damaged, and the command's
``trelvox info`` refuses it; check_copies refuses it here as well.
"""
import os
import struct
from collections import namedtuple

import numpy as np

HEADER = struct.Struct("<5i")
LAYER_COUNTS = struct.Struct("<4i")
WORKER_COUNTS = struct.Struct("<4i")

ModelShape = namedtuple("ModelShape",
                        "input_count output_count layer_sizes worker_count pattern_count")


def read_model_shape(path):
    """The ModelShape of the model file at path and the file's size in bytes.

    Raises ValueError when the counts cannot describe a network that this
    package can use (at least one input, every layer at least one unit) and
    OSError when the file cannot be read.
    """
    with open(path, "rb") as file:
        size = os.fstat(file.fileno()).st_size
        header = file.read(HEADER.size)
        if len(header) < HEADER.size:
            raise ValueError(f"{os.fsdecode(path)}: not a Trelvox model file "
                             f"({size} bytes, shorter than its header)")
        inputs, outputs, layer_count, workers, patterns = HEADER.unpack(header)
        if inputs < 1 or layer_count < 2 or workers < 0 or patterns < 0:
            raise ValueError(f"{os.fsdecode(path)}: not a Trelvox model file (header counts "
                             f"{inputs}, {outputs}, {layer_count}, {workers}, {patterns})")
        sizes = []
        previous = inputs
        for k in range(layer_count - 1):
            counts = file.read(LAYER_COUNTS.size)
            if len(counts) < LAYER_COUNTS.size:
                raise ValueError(f"{os.fsdecode(path)}: not a Trelvox model file "
                                 f"(ends in the record of layer {k + 2})")
            _, n, u, _ = LAYER_COUNTS.unpack(counts)
            if n != previous or u < 1:
                raise ValueError(f"{os.fsdecode(path)}: not a usable Trelvox model "
                                 f"(layer {k + 2} has {n} inputs and {u} units)")
            sizes.append(u)
            previous = u
            file.seek(16 * u * (2 * n + 1), os.SEEK_CUR)
    return ModelShape(inputs, outputs, tuple(sizes), workers, patterns), size


def model_bytes(shape):
    """The length of a model file of this shape."""
    chain, previous = 0, shape.input_count
    for units in shape.layer_sizes:
        chain += LAYER_COUNTS.size + 16 * units * (2 * previous + 1)
        previous = units
    return HEADER.size + shape.worker_count * WORKER_COUNTS.size + (
        shape.worker_count + 1) * chain


def weights_finite(data, input_count, layer_sizes):
    """Whether every weight of the network's own layers in the model file's
    bytes data is a finite number; the workers' layers are copies of them."""
    at, n = HEADER.size, input_count
    for u in layer_sizes:
        at += LAYER_COUNTS.size
        count = u * (n + 1)  # the weights; the other three forms repeat them
        if not np.isfinite(np.frombuffer(data, "<f8", count, at)).all():
            return False
        at += 16 * u * (2 * n + 1)
        n = u
    return True


def check_copies(path, data, shape):
    """Raises ValueError unless the model file's bytes data, whose structure
    the library has accepted as of the given shape, repeat what every file
    the library writes repeats: layer records numbered 2, 3, ... in every
    chain, each stating its chain owner's pattern count, the four weight
    forms of every layer one matrix, and every worker's chain the network's.
    """
    name = os.fsdecode(os.fspath(path))

    def fail(what, at):
        raise ValueError(f"{name}: not a valid Trelvox model file: {what} "
                         f"(at byte {at} of {len(data)})")

    if len(data) != model_bytes(shape):
        fail("the file changed while it was loaded", 0)
    view = memoryview(data)

    def chain(at, owner_patterns, network=None, worker=None):
        """Checks the chain starting at offset at; returns its layers'
        weight bytes and the offset after it."""
        layers, n = [], shape.input_count
        for k, u in enumerate(shape.layer_sizes):
            number, _, _, patterns = LAYER_COUNTS.unpack_from(data, at)
            if number != k + 2:
                fail(f"layer {k + 2} has another number ({number})", at)
            if patterns != owner_patterns:
                fail(f"layer {k + 2}'s pattern count ({patterns}) differs from its "
                     f"owner's ({owner_patterns})", at + 12)
            at += LAYER_COUNTS.size
            size = 16 * u * (2 * n + 1)
            # Compared as 64-bit patterns: bit for bit, NaN included.
            forms = np.frombuffer(data, "<u8", size // 8, at)
            weights = forms[:(n + 1) * u].reshape(u, n + 1)
            no_bias = forms[(n + 1) * u:(2 * n + 1) * u].reshape(u, n)
            transposed = forms[(2 * n + 1) * u:(3 * n + 2) * u].reshape(n + 1, u)
            no_bias_transposed = forms[(3 * n + 2) * u:].reshape(n, u)
            for form, expected, what in (
                    (no_bias, weights[:, 1:], "weights without bias"),
                    (transposed, weights.T, "transposed weights"),
                    (no_bias_transposed, weights[:, 1:].T, "transposed weights without bias")):
                if not np.array_equal(form, expected):
                    fail(f"layer {k + 2}'s {what} disagree with its weights", at)
            if network is not None and view[at:at + size] != network[k]:
                fail(f"worker {worker}'s copy of layer {k + 2} differs from the network's", at)
            layers.append(view[at:at + size])
            at += size
            n = u
        return layers, at

    network, at = chain(HEADER.size, shape.pattern_count)
    for worker in range(1, shape.worker_count + 1):
        share = WORKER_COUNTS.unpack_from(data, at)[3]
        _, at = chain(at + WORKER_COUNTS.size, share, network, worker)
