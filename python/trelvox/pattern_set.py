"""trelvox.PatternSet: the library's normalised pattern table."""
import numpy as np

from . import _library
from ._handle import LibraryHandle
from ._validation import DOUBLE_BYTES, check_memory, fits_count, float_array


class PatternSet(LibraryHandle):
    """A table of raw rows normalised by the library (the ``txdp`` functions).

    ``PatternSet(raw)`` takes a 2-D array of raw rows and finds the smallest
    and largest value of the whole table (``min``, ``max``). Each row is
    rewritten relative to its own smallest value, divided by its own spread
    or, when that is below a twentieth of the table's, by the table's spread,
    and gets one more value: its spread as a fraction of the table's. So
    ``rows`` has one column more than ``raw``; ``normalize`` applies the same
    rule to further rows with the table's range.

    Every value must be finite: the library would pass a NaN through to its
    row's output and let an infinity turn the table's spread, and so most
    rows, into NaN, so either raises ValueError naming its row and column.
    A table whose values are all equal has no spread to divide by (every
    normalised value would be NaN) and raises ValueError too. A row whose
    values are all equal is fine: it is narrow, divided by the table's
    spread, and becomes zeros. The set frees its library handle when closed
    (``close()`` or a ``with`` block) or collected.
    """

    _delete = "txdpDelete"
    _noun = "pattern set"

    def __init__(self, raw):
        table = float_array(raw, "raw", finite=False)
        if table.ndim != 2:
            raise ValueError(f"raw must be a 2-D array of rows, not {table.ndim}-D")
        _check_finite(table)
        patterns, width = table.shape
        fits_count(patterns, "the number of rows")
        fits_count(width + 1, "a normalised row")
        fits_count(patterns * (width + 1), "the normalised table")
        check_memory(patterns * (width + 1) * DOUBLE_BYTES, "the pattern set")
        self._own()
        self._patterns, self._raw_width = patterns, width
        self._handle = _library.library().txdpCreate(patterns, width, 0, table.ctypes.data)
        if self.max - self.min == 0:
            value = self.min
            self.close()
            raise ValueError(f"every value of raw is {value!r}: the table has no spread to "
                             "normalise by, so every normalised value would be NaN")

    @property
    def row_width(self):
        """Values per normalised row: the raw width plus one."""
        return self._ask("txdpGetQnt")

    @property
    def rows(self):
        """The normalised table: one row per raw row, row_width values each."""
        with self._lock:
            handle = self._live()
            out = np.empty((self._patterns, self._raw_width + 1))
            _library.library().txdpGetX(handle, out.ctypes.data)
        return out

    @property
    def min(self):
        """Smallest raw value of the table (99999.0 when none is smaller)."""
        return self._ask("txdpGetMin")

    @property
    def max(self):
        """Largest raw value of the table (-99999.0 when none is larger)."""
        return self._ask("txdpGetMax")

    def normalize(self, raw):
        """One raw row (1-D) or each row of a 2-D array normalised with the
        table's range; the result has one value more per row."""
        values = float_array(raw, "raw", finite=False)
        if values.ndim not in (1, 2) or values.shape[-1] != self._raw_width:
            raise ValueError(f"raw must be a row of {self._raw_width} values or a 2-D array "
                             f"of such rows, not of shape {values.shape}")
        rows = values[np.newaxis] if values.ndim == 1 else values
        _check_finite(rows)
        out = np.empty((rows.shape[0], self._raw_width + 1))
        with self._lock:
            handle = self._live()
            normalize = _library.library().txdpNormalyze
            row_in, row_out = self._raw_width * DOUBLE_BYTES, (self._raw_width + 1) * DOUBLE_BYTES
            for i in range(rows.shape[0]):
                normalize(handle, rows.ctypes.data + i * row_in, out.ctypes.data + i * row_out)
        return out[0] if values.ndim == 1 else out

    def __repr__(self):
        state = "closed" if self._handle is None else f"{self._patterns} rows"
        return f"<trelvox.PatternSet {state} of {self._raw_width} raw values>"


def _check_finite(rows):
    """Raises ValueError naming the first value of the 2-D rows that is NaN
    or infinite."""
    bad = np.argwhere(~np.isfinite(rows))
    if bad.size:
        row, column = (int(i) for i in bad[0])
        raise ValueError(f"raw holds {float(rows[row, column])!r} at row {row}, column {column}: "
                         "the normalisation needs finite numbers")
