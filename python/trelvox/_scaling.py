"""The linear scalings the estimators put around the network: inputs into
-1..1 or 0..1 by the training rows' own range, regression targets into a
band inside the sigmoid's range and back."""
import numpy as np


KINDS = ("centred", "minmax")


class InputScaling:
    """Each column by the training rows' minimum and maximum: kind
    "minmax" to 0..1, "centred" to -1..1; a constant column becomes 0.
    Values outside the training range scale beyond in proportion."""

    def __init__(self, X, kind="minmax"):
        low, high = X.min(axis=0), X.max(axis=0)
        self._set(low, high, _span(low, high, "X"), kind)

    @classmethod
    def from_bounds(cls, low, high, kind="minmax"):
        """The scaling of a model file's sidecar: each column's low and high."""
        scaling = cls.__new__(cls)
        low, high = np.asarray(low, dtype=np.float64), np.asarray(high, dtype=np.float64)
        scaling._set(low, high, high - low, kind)
        return scaling

    def _set(self, low, high, span, kind):
        self.kind = kind
        self.offset, self.high = low, high
        self.usable = span > 0
        self.span = np.where(self.usable, span, 1.0)

    def __call__(self, X):
        # u = (x - low) / range, and 2 u - 1 when centred: the command's
        # arithmetic, so that both front ends give the network the same bits.
        with np.errstate(over="ignore", invalid="ignore"):  # refused just below
            unit = (X - self.offset) / self.span
            if self.kind == "centred":
                unit = 2.0 * unit - 1.0
            scaled = np.ascontiguousarray(np.where(self.usable, unit, 0.0))
        if not np.isfinite(scaled).all():
            column = int(np.argwhere(~np.isfinite(scaled))[0][1])
            raise ValueError(f"X column {column} holds a value too far outside the "
                             "training range to be scaled")
        return scaled


class TargetScaling:
    """Each target column linearly into [low, high] by the training range
    (a constant column to the middle of the band), and back."""

    def __init__(self, Y, low, high):
        minimum, maximum = Y.min(axis=0), Y.max(axis=0)
        self._set(low, high, minimum, maximum, _span(minimum, maximum, "y"))

    @classmethod
    def from_bounds(cls, minimum, maximum, low, high):
        """The scaling of a model file's sidecar: each target's training
        minimum and maximum, into the band [low, high]."""
        scaling = cls.__new__(cls)
        minimum = np.asarray(minimum, dtype=np.float64)
        maximum = np.asarray(maximum, dtype=np.float64)
        scaling._set(low, high, minimum, maximum, maximum - minimum)
        return scaling

    def _set(self, low, high, minimum, maximum, span):
        self.low, self.high = low, high
        self.offset, self.maximum = minimum, maximum
        self.usable = span > 0
        self.span = np.where(self.usable, span, 1.0)

    def __call__(self, Y):
        unit = np.where(self.usable, (Y - self.offset) / self.span, 0.5)
        return np.ascontiguousarray(self.low + unit * (self.high - self.low))

    def inverse(self, T):
        unit = (T - self.low) / (self.high - self.low)
        return np.where(self.usable, self.offset + unit * self.span, self.offset)


def _span(low, high, name):
    span = high - low
    if not np.isfinite(span).all():
        column = int(np.argwhere(~np.isfinite(span))[0][0])
        raise ValueError(f"{name} column {column} spans more than the largest double")
    return span
