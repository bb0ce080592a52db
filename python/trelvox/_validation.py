"""Argument checks made before any call into the library.

The library checks none of its arguments: a wrong count or a short array
would make it read or write out of bounds, and a size that does not fit its
32-bit counts makes it throw, which no Python caller could catch. Every
public call therefore checks here first, raising TypeError for values of the
wrong kind and ValueError for values out of range.
"""
import ctypes
import numbers
import os
import sys

import numpy as np

INT32_MAX = 2**31 - 1
DOUBLE_BYTES = 8


def count(value, name, minimum=0, maximum=INT32_MAX):
    """value as a Python int between minimum and maximum."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}")
    value = int(value)
    if not minimum <= value <= maximum:
        raise ValueError(f"{name} must be between {minimum} and {maximum}, not {value}")
    return value


def finite_real(value, name):
    """value as a finite Python float."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a real number, not {type(value).__name__}")
    value = float(value)
    if not np.isfinite(value):
        raise ValueError(f"{name} must be finite, not {value}")
    return value


def fits_count(product, what):
    """Raises ValueError unless product fits the library's 32-bit sizes."""
    if product > INT32_MAX:
        raise ValueError(f"{what} ({product} values) does not fit the library's "
                         f"32-bit array sizes (at most {INT32_MAX})")


def float_array(values, name, finite=True):
    """values as a C-contiguous float64 array, the same object when it
    already is one; TypeError for anything but real numbers, ValueError for
    non-finite values when finite is set."""
    array = np.asarray(values)
    if array.dtype.kind not in "biuf":
        raise TypeError(f"{name} must hold real numbers, not {array.dtype}")
    array = np.ascontiguousarray(array, dtype=np.float64)
    if finite and array.size and not np.isfinite(array).all():
        bad = np.argwhere(~np.isfinite(array))[0]
        where = ", ".join(str(int(i)) for i in bad)
        raise ValueError(f"{name} holds a non-finite value at [{where}]: "
                         f"{array[tuple(bad)]}")
    return array


def matrix(values, name, rows=None, columns=None, finite=True):
    """values as a 2-D C-contiguous float64 array of the given shape."""
    array = float_array(values, name, finite)
    if array.ndim != 2:
        raise ValueError(f"{name} must be a 2-D array, not {array.ndim}-D")
    for axis, (actual, wanted, what) in enumerate(
            ((array.shape[0], rows, "rows"), (array.shape[1], columns, "columns"))):
        if wanted is not None and actual != wanted:
            raise ValueError(f"{name} must have {wanted} {what}, not {actual}")
    return array


def physical_memory():
    """The machine's physical memory in bytes, or None where unknown."""
    if sys.platform == "win32":
        class MemoryStatus(ctypes.Structure):
            _fields_ = [("length", ctypes.c_uint32), ("load", ctypes.c_uint32),
                        ("totalPhysical", ctypes.c_uint64), ("availablePhysical", ctypes.c_uint64),
                        ("totalPage", ctypes.c_uint64), ("availablePage", ctypes.c_uint64),
                        ("totalVirtual", ctypes.c_uint64), ("availableVirtual", ctypes.c_uint64),
                        ("availableExtended", ctypes.c_uint64)]
        status = MemoryStatus()
        status.length = ctypes.sizeof(MemoryStatus)
        if ctypes.windll.kernel32.GlobalMemoryStatusEx(ctypes.byref(status)):
            return status.totalPhysical
        return None
    try:
        return os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES")
    except (ValueError, OSError, AttributeError):
        return None


def address_space_left():
    """Bytes this process may still map under its address-space and data
    limits (ulimit -v, -d), or None where no limit is set."""
    try:
        import resource
        with open("/proc/self/statm") as statm:
            fields = statm.read().split()
        page = os.sysconf("SC_PAGE_SIZE")
    except (ImportError, OSError, ValueError):
        return None
    left = None
    # statm: total program size first, data and stack sixth, in pages.
    for limit, used in ((resource.RLIMIT_AS, int(fields[0])),
                        (resource.RLIMIT_DATA, int(fields[5]))):
        soft, _ = resource.getrlimit(limit)
        if soft != resource.RLIM_INFINITY:
            room = max(0, soft - used * page)
            left = room if left is None else min(left, room)
    return left


def check_memory(required, what):
    """Raises MemoryError when the library would need more bytes than the
    machine has or than this process may map: such an allocation would fail
    inside the library, where the failure ends the process."""
    for available, of in ((physical_memory(), "the machine's memory"),
                          (address_space_left(), "this process's memory limit allows")):
        if available is not None and required > available:
            raise MemoryError(f"{what} needs about {required / 2**30:.1f} GiB, more than "
                              f"{of} ({available / 2**30:.1f} GiB)")
