"""scikit-learn's own estimator checks, in full, on both estimators."""
from sklearn.utils.estimator_checks import parametrize_with_checks

from trelvox import TrelvoxClassifier, TrelvoxRegressor


# Fewer iterations than the defaults keep the run short; the checks that
# measure a fit's quality (accuracy above 0.83, R² above 0.5 on their own
# small sets) pass with these.
@parametrize_with_checks([TrelvoxClassifier(max_iter=200, random_state=0),
                          TrelvoxRegressor(max_iter=500, random_state=0)])
def test_sklearn_estimator_checks(estimator, check):
    check(estimator)
