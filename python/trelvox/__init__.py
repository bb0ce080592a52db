"""Trelvox from Python: the network library on numpy arrays, and
scikit-learn estimators on it.

- ``Network``: a network of sigmoid units trained by batch gradient descent,
  with model files.
- ``PatternSet``: the library's normalised pattern table.
- ``TrelvoxClassifier``, ``TrelvoxRegressor``: scikit-learn estimators.

The shared library is the one named by the environment variable
``TRELVOX_LIBRARY``, else the copy installed in this package.

A process that has trained with several workers must not fork and train
with several workers in the child: the OpenMP runtime the library trains on
cannot run there (the package refuses such training with RuntimeError).
Processes started fresh (joblib's default loky backend, multiprocessing's
'spawn' and 'forkserver', dask.distributed's workers) are safe.
"""
from ._library import LibraryNotFoundError, library_path
from .estimators import TrelvoxClassifier, TrelvoxRegressor
from .network import Network
from .pattern_set import PatternSet

__version__ = "1.0.0"

__all__ = ["Network", "PatternSet", "TrelvoxClassifier", "TrelvoxRegressor",
           "LibraryNotFoundError", "library_path", "__version__"]
