"""Finding and loading the shared library, its function prototypes, and the
runtime generator that the library draws its initial weights from.

The library is looked for in this order: the file named by the environment
variable ``TRELVOX_LIBRARY``, then the copy installed inside this package
(``libtrelvox.so`` on Linux, ``trelvox.dll`` on Windows). It is loaded on
first use, so that the package imports (and its documentation reads) without
it.
"""
import ctypes
import os
import sys
import threading

LIBRARY_VARIABLE = "TRELVOX_LIBRARY"
LIBRARY_FILE = "trelvox.dll" if sys.platform == "win32" else "libtrelvox.so"

# Arrays of doubles go by address (numpy's array.ctypes.data), which is what
# const double* and double* are to the platform's calling convention.
_doubles = ctypes.c_void_p
_int_p = ctypes.POINTER(ctypes.c_int)
_char_p = ctypes.POINTER(ctypes.c_char)
_path16_p = ctypes.POINTER(ctypes.c_uint16)  # TxPathChar: 16-bit on both platforms

# name: (result type, argument types), as include/trelvox.h declares them.
_PROTOTYPES = {
    "txCreate": (ctypes.c_void_p, [ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                   ctypes.c_double, _int_p, ctypes.c_int, _char_p]),
    "txLoad": (ctypes.c_void_p, [ctypes.c_char_p, ctypes.c_int, _char_p]),
    "txDelete": (None, [ctypes.c_void_p]),
    "txSetPatterns": (None, [ctypes.c_void_p, _doubles, _doubles]),
    "txLearn": (ctypes.c_double, [ctypes.c_void_p, ctypes.c_int, ctypes.c_double,
                                  ctypes.c_double, ctypes.c_double]),
    "txRecognize": (None, [ctypes.c_void_p, _doubles, _doubles]),
    "txSave": (ctypes.c_int, [ctypes.c_void_p, _path16_p]),
    "txGetOutQnt": (ctypes.c_int, [ctypes.c_void_p]),
    "txdpCreate": (ctypes.c_void_p, [ctypes.c_int, ctypes.c_int, ctypes.c_int, _doubles]),
    "txdpDelete": (None, [ctypes.c_void_p]),
    "txdpGetQnt": (ctypes.c_int, [ctypes.c_void_p]),
    "txdpGetX": (None, [ctypes.c_void_p, _doubles]),
    "txdpGetMin": (ctypes.c_double, [ctypes.c_void_p]),
    "txdpGetMax": (ctypes.c_double, [ctypes.c_void_p]),
    "txdpNormalyze": (ctypes.c_double, [ctypes.c_void_p, _doubles, _doubles]),
}

_loaded = None
_load_lock = threading.Lock()


class LibraryNotFoundError(OSError):
    """The shared library could not be found or loaded, or the file found
    is not the Trelvox library."""


def library_path():
    """The path of the shared library that the package uses.

    ``TRELVOX_LIBRARY`` when it is set, else the copy inside the package.
    Raises LibraryNotFoundError when that file does not exist.
    """
    named = os.environ.get(LIBRARY_VARIABLE)
    if named:
        if not os.path.isfile(named):
            raise LibraryNotFoundError(
                f"{LIBRARY_VARIABLE}={named!r} does not name a file")
        return os.path.abspath(named)
    packaged = os.path.join(os.path.dirname(os.path.abspath(__file__)), LIBRARY_FILE)
    if not os.path.isfile(packaged):
        raise LibraryNotFoundError(
            f"the Trelvox library is not installed in the package ({packaged}) and "
            f"{LIBRARY_VARIABLE} is not set; set {LIBRARY_VARIABLE} to the path of "
            f"{LIBRARY_FILE} or reinstall the package as python/README.md describes")
    return packaged


def library():
    """The loaded shared library with every export's prototype set."""
    global _loaded
    with _load_lock:
        if _loaded is None:
            path = library_path()
            try:
                lib = ctypes.CDLL(path)
            except OSError as error:
                raise LibraryNotFoundError(f"cannot load {path}: {error}") from error
            _bind(lib, path)
            _loaded = lib
        return _loaded


def _bind(lib, path):
    """Sets every export's prototype on lib, all of them before the library
    is used: a shared object that is not the Trelvox library, or an older
    one without some export, is refused here, naming what it lacks, and not
    at the first call that needs the missing function."""
    missing = []
    for name, (result, arguments) in _PROTOTYPES.items():
        try:
            function = getattr(lib, name)
        except AttributeError:
            missing.append(name)
            continue
        function.restype = result
        function.argtypes = arguments
    if missing:
        others = f" and {len(missing) - 1} more of its {len(_PROTOTYPES)} functions" \
            if len(missing) > 1 else ""
        raise LibraryNotFoundError(
            f"{path} is not the Trelvox library: it does not export {missing[0]}{others}")


def int_array(values):
    """A ctypes array of C ints holding values."""
    return (ctypes.c_int * len(values))(*values)


# --- the runtime generator ---------------------------------------------------

# Held while the generator is seeded and drawn from: txCreate draws the
# initial weights, and txLoad draws too, since it builds its layers the same
# way before it reads the stored weights. On glibc the generator's state is
# shared by the whole process, so a seed and the creation that follows it must
# not interleave with another thread's.
generator_lock = threading.Lock()

_srand = None


def _runtime_srand():
    """srand of the C runtime that the library's rand comes from.

    The Linux library calls the C library's rand; the Windows DLL imports
    rand from msvcrt.dll, whose generator state belongs to the calling
    thread, so the seed must be set on the thread that creates the network
    (which holding generator_lock around both calls guarantees).
    """
    global _srand
    if _srand is None:
        if sys.platform == "win32":
            runtime = ctypes.CDLL("msvcrt")
        else:
            # The process's global symbols: the srand that goes with the rand
            # the library's reference to rand was bound to.
            runtime = ctypes.CDLL(None)
        function = runtime.srand
        function.restype = None
        function.argtypes = [ctypes.c_uint]
        _srand = function
    return _srand


def seed_generator(seed):
    """Seeds the runtime generator; call it holding generator_lock."""
    _runtime_srand()(seed)


# --- paths -------------------------------------------------------------------

def save_path(path):
    """A zero-terminated UTF-16 buffer of path, as txSave takes it.

    The Linux library turns the UTF-16 path into UTF-8 before it opens the
    file, so a name that is not valid UTF-8 there (bytes that Python keeps as
    surrogate escapes) cannot reach the file system and is refused.
    """
    text = _path_text(path)
    if sys.platform != "win32":
        try:
            text.encode("utf-8")
        except UnicodeEncodeError:
            raise ValueError(f"model file path {text!r} is not valid UTF-8") from None
    units = text.encode("utf-16-le", "surrogatepass")
    buffer = (ctypes.c_uint16 * (len(units) // 2 + 1)).from_buffer_copy(units + b"\0\0")
    return buffer


def load_path(path):
    """The narrow path that txLoad takes: the file system's bytes on Linux;
    on Windows the ANSI code page, which the C runtime reads narrow paths in,
    falling back to the file's short (8.3) name where a character has no
    ANSI form."""
    text = _path_text(path)
    if sys.platform != "win32":
        return os.fsencode(text)
    try:
        return text.encode("mbcs", "strict")
    except UnicodeEncodeError:
        short = _windows_short_name(text)
        if short is not None:
            try:
                return short.encode("mbcs", "strict")
            except UnicodeEncodeError:
                pass
        raise ValueError(
            f"model file path {text!r} has characters outside the ANSI code page "
            "and no short name; rename the file or move it to a plain path") from None


def _path_text(path):
    text = os.fsdecode(os.fspath(path))
    if "\0" in text:
        raise ValueError(f"model file path {text!r} contains a zero character")
    if not text:
        raise ValueError("model file path is empty")
    return text


def _windows_short_name(text):
    kernel32 = ctypes.WinDLL("kernel32", use_last_error=True)
    size = kernel32.GetShortPathNameW(text, None, 0)
    if size == 0:
        return None
    buffer = ctypes.create_unicode_buffer(size)
    if kernel32.GetShortPathNameW(text, buffer, size) == 0:
        return None
    return buffer.value
