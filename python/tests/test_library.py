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
