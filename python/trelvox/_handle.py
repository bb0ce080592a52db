"""Ownership of one library handle, shared by Network and PatternSet."""
import threading

from . import _library


class LibraryHandle:
    """Owns a handle of the library and frees it exactly once: on close(), at
    the end of a ``with`` block, or when the object is collected. Calls on
    the handle hold the object's lock, so threads sharing it take turns."""

    _delete = None     # name of the library function that frees the handle
    _noun = "handle"   # what the handle is, for messages

    def _own(self):
        self._handle = None
        self._lock = threading.Lock()
        # Kept here, so that a collection at interpreter exit, when modules
        # are being torn down, can still free the handle.
        self._free = getattr(_library.library(), self._delete)

    def _live(self):
        if self._handle is None:
            raise ValueError(f"the {self._noun} is closed")
        return self._handle

    def _ask(self, function):
        """The value the library function of that name gives for the live
        handle, asked under the lock."""
        with self._lock:
            return getattr(_library.library(), function)(self._live())

    def close(self):
        """Frees the library's object; closing again does nothing."""
        lock = getattr(self, "_lock", None)
        if lock is None:
            return
        with lock:
            if self._handle is not None:
                self._free(self._handle)
                self._handle = None

    @property
    def closed(self):
        """True once closed."""
        return self._handle is None

    def __enter__(self):
        self._live()
        return self

    def __exit__(self, *exc_info):
        self.close()

    def __del__(self):
        # Nothing else can hold the lock of an object being collected.
        if getattr(self, "_handle", None) is not None:
            self._free(self._handle)
            self._handle = None
