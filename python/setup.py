"""Installs the package with the shared library inside it.

The library installed is the file named by the environment variable
TRELVOX_LIBRARY at install time, else a libtrelvox.so or trelvox.dll that
was copied into trelvox/ beforehand. Without either the package installs
without a library and finds it through TRELVOX_LIBRARY when it runs.
"""
import os
import shutil

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py

LIBRARY_FILES = ("libtrelvox.so", "trelvox.dll")


class BuildWithLibrary(build_py):
    """build_py that puts the library named by TRELVOX_LIBRARY in the package."""

    def run(self):
        super().run()
        package = os.path.join(self.build_lib, "trelvox")
        source = os.environ.get("TRELVOX_LIBRARY")
        if source:
            if not os.path.isfile(source):
                hint = ("" if os.path.isabs(source) else
                        f"; a relative path is read from {os.getcwd()}, where pip builds the "
                        "package: give an absolute one")
                raise SystemExit(f"TRELVOX_LIBRARY={source!r} does not name a file{hint}")
            name = LIBRARY_FILES[1] if source.lower().endswith(".dll") else LIBRARY_FILES[0]
            shutil.copyfile(source, os.path.join(package, name))
            return
        # A build folder kept from an earlier install may hold a library that
        # the source no longer has.
        for name in LIBRARY_FILES:
            if not os.path.isfile(os.path.join("trelvox", name)):
                stale = os.path.join(package, name)
                if os.path.exists(stale):
                    os.remove(stale)
        if not any(os.path.isfile(os.path.join(package, name)) for name in LIBRARY_FILES):
            print("warning: no Trelvox library to install; set TRELVOX_LIBRARY when "
                  "installing or running")


class BinaryDistribution(Distribution):
    """The package carries a platform's library, so its wheel is platform-specific."""

    def has_ext_modules(self):
        return True


setup(cmdclass={"build_py": BuildWithLibrary}, distclass=BinaryDistribution)
