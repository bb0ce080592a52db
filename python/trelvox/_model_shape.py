"""The shape of a network as its model file states it.

The library has no function that reports a loaded network's input count or
layer sizes, so they are read from the file's header and layer records
(little-endian int32 fields; each layer record is 16 bytes of counts and
then 16·u·(2n + 1) bytes of weights for n inputs and u units). The library
checks the file as a whole when it loads it; this reads only the counts.
"""
import os
import struct
from collections import namedtuple

HEADER = struct.Struct("<5i")
LAYER_COUNTS = struct.Struct("<4i")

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
