"""Trelvox from Python: the network library on numpy arrays, and
scikit-learn estimators on it.

- ``Network``: a network of sigmoid units trained by batch gradient descent,
  with model files.
- ``PatternSet``: the library's normalised pattern table.
- ``TrelvoxClassifier``, ``TrelvoxRegressor``: scikit-learn estimators.

The shared library is the one named by the environment variable
``TRELVOX_LIBRARY``, else the copy installed in this package.

A child forked after training trains and frees the networks it inherited as
anywhere: the library starts threads of its own there.
"""
from ._library import LibraryNotFoundError, library_path
from .estimators import TrelvoxClassifier, TrelvoxRegressor
from .network import Network
from .pattern_set import PatternSet

__version__ = "1.0.0"

__all__ = ["Network", "PatternSet", "TrelvoxClassifier", "TrelvoxRegressor",
           "LibraryNotFoundError", "library_path", "__version__"]
