"""How the package finds its shared library."""
import os
import shutil
import subprocess
import sys

import pytest

import trelvox

PRINT_PATH = "import trelvox; print(trelvox.library_path())"
TRAIN = ("import trelvox; n = trelvox.Network(2, [1], 2); "
         "n.set_patterns([[0, 0], [1, 1]], [[0], [1]]); print(n.learn(3, 1.0) > 0)")


def run(code, **environment):
    env = {key: value for key, value in os.environ.items() if key != "TRELVOX_LIBRARY"}
    env.update(environment)
    return subprocess.run([sys.executable, "-c", code], env=env, capture_output=True,
                          text=True, cwd=os.path.dirname(os.path.dirname(trelvox.__file__)))


def test_variable_names_the_library(tmp_path):
    copy = tmp_path / "copy-of-library"
    shutil.copyfile(trelvox.library_path(), copy)
    done = run(PRINT_PATH + "; " + TRAIN.split("; ", 1)[1], TRELVOX_LIBRARY=str(copy))
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == [str(copy), "True"]


@pytest.mark.parametrize("code", [PRINT_PATH, TRAIN])
def test_variable_naming_no_file(tmp_path, code):
    done = run(code, TRELVOX_LIBRARY=str(tmp_path / "none.so"))
    assert done.returncode == 1
    assert f"TRELVOX_LIBRARY='{tmp_path / 'none.so'}' does not name a file" in done.stderr
    assert "Traceback" in done.stderr  # a Python exception, not a crash


def test_file_that_is_no_library(tmp_path):
    fake = tmp_path / "fake.so"
    fake.write_text("not a library")
    done = run(TRAIN, TRELVOX_LIBRARY=str(fake))
    assert done.returncode == 1
    assert "LibraryNotFoundError: cannot load" in done.stderr


def test_other_shared_object_is_refused_on_loading():
    # A real shared object that loads but exports none of the library's
    # functions: refused when the package first needs the library, naming
    # the file, and not by an AttributeError from the first call.
    import _ctypes
    other = os.path.abspath(_ctypes.__file__)
    done = run(TRAIN, TRELVOX_LIBRARY=other)
    assert done.returncode == 1
    assert (f"LibraryNotFoundError: {other} is not the Trelvox library: it does not "
            "export txCreate and 14 more of its 15 functions") in done.stderr
    assert "AttributeError" not in done.stderr


def test_library_without_one_export_names_it():
    from types import SimpleNamespace
    from trelvox import _library

    def export():
        return SimpleNamespace(restype=None, argtypes=None)
    lib = SimpleNamespace(**{name: export() for name in _library._PROTOTYPES
                             if name != "txdpNormalyze"})
    with pytest.raises(trelvox.LibraryNotFoundError,
                       match=r"^old\.so is not the Trelvox library: it does not export "
                             r"txdpNormalyze$"):
        _library._bind(lib, "old.so")
