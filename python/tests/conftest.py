import numpy as np
import pytest

import trelvox


def pytest_report_header(config):
    try:
        return f"trelvox {trelvox.__file__}, library {trelvox.library_path()}"
    except trelvox.LibraryNotFoundError as error:
        return f"trelvox {trelvox.__file__}: {error}"


@pytest.fixture
def patterns():
    """40 patterns of 3 inputs and 2 targets in 0..1, the same every run."""
    rng = np.random.default_rng(0)
    X = rng.random((40, 3))
    T = np.column_stack([X[:, 0] * X[:, 1], (X[:, 2] > 0.5).astype(float)])
    return X, T


@pytest.fixture
def trained(patterns):
    """A 3-5-2 network with two workers after 30 iterations."""
    X, T = patterns
    with trelvox.Network(3, [5, 2], len(X), workers=2, seed=11) as network:
        network.set_patterns(X, T)
        network.learn(30, 2.0)
        yield network
