"""Model search on a dask.distributed cluster gives the local search's scores."""
import sys

import numpy as np
import pytest
from sklearn.datasets import load_iris, make_friedman1
from sklearn.model_selection import GridSearchCV

from trelvox import TrelvoxClassifier, TrelvoxRegressor

distributed = pytest.importorskip(
    "distributed", reason="dask.distributed is not installed (Debian: python3-distributed)")
joblib = pytest.importorskip("joblib")


@pytest.fixture(scope="module")
def client():
    # Two worker processes of one thread each. Each fit trains on two library
    # workers, and OMP_NUM_THREADS (which the nanny sets to 1 by default) lets
    # them run on two threads: at most four training threads in all.
    with distributed.LocalCluster(n_workers=2, processes=True, threads_per_worker=1,
                                  dashboard_address=None,
                                  env={"OMP_NUM_THREADS": "2"}) as cluster:
        with distributed.Client(cluster) as client:
            yield client


@pytest.mark.parametrize("estimator, data", [
    (TrelvoxClassifier(max_iter=80, n_workers=2, random_state=0), load_iris(return_X_y=True)),
    (TrelvoxRegressor(max_iter=80, n_workers=2, random_state=0),
     make_friedman1(n_samples=150, random_state=0)),
])
def test_grid_search_on_a_cluster(client, estimator, data):
    X, y = data
    grid = {"hidden_layer_sizes": [(4,), (8,)], "learning_rate": [1.0, 4.0]}
    local = GridSearchCV(estimator, grid, cv=3).fit(X, y)
    with joblib.parallel_backend("dask"):
        remote = GridSearchCV(estimator, grid, cv=3).fit(X, y)
    assert np.array_equal(remote.cv_results_["mean_test_score"],
                          local.cv_results_["mean_test_score"])
    assert remote.best_estimator_.network_.to_bytes() == local.best_estimator_.network_.to_bytes()
    # The fits ran in the cluster's processes, not in this one.
    ran = client.run(lambda: "trelvox" in sys.modules)
    assert len(ran) == 2 and any(ran.values())
