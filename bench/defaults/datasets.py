"""The data sets the defaults are measured on: scikit-learn's bundled ones, generated
ones (each with a fixed seed) and the real tables of real_tables.py."""
from sklearn import datasets as sk

import real_tables


def classification_sets():
    sets = [
        ("iris", *sk.load_iris(return_X_y=True)),
        ("wine", *sk.load_wine(return_X_y=True)),
        ("breast_cancer", *sk.load_breast_cancer(return_X_y=True)),
        ("digits", *sk.load_digits(return_X_y=True)),
    ]
    shapes = [  # rows, features, informative, classes, label noise, class separation
        (500, 5, 3, 2, 0.05, 1.0),
        (1000, 20, 10, 4, 0.05, 1.0),
        (2000, 10, 6, 3, 0.02, 1.5),
        (3000, 40, 20, 10, 0.02, 1.0),
        (5000, 30, 15, 5, 0.05, 1.0),
        (800, 12, 4, 2, 0.10, 0.8),
    ]
    for seed, (n, f, inf, c, flip, sep) in enumerate(shapes):
        X, y = sk.make_classification(n_samples=n, n_features=f, n_informative=inf,
                                      n_redundant=min(2, f - inf), n_classes=c,
                                      n_clusters_per_class=2 if c <= 4 else 1, flip_y=flip,
                                      class_sep=sep, random_state=100 + seed)
        sets.append((f"mc_{n}x{f}_c{c}", X, y))
    sets.append(("moons", *sk.make_moons(n_samples=1000, noise=0.25, random_state=7)))
    sets.append(("circles", *sk.make_circles(n_samples=1000, noise=0.1, factor=0.5,
                                              random_state=8)))
    return sets + real_tables.classification_sets()


def regression_sets():
    sets = [("diabetes", *sk.load_diabetes(return_X_y=True))]
    sets.append(("regr_1000x10", *sk.make_regression(n_samples=1000, n_features=10,
                                                      n_informative=6, noise=10.0,
                                                      random_state=21)))
    sets.append(("regr_2000x30", *sk.make_regression(n_samples=2000, n_features=30,
                                                      n_informative=15, noise=20.0,
                                                      random_state=22)))
    sets.append(("friedman1", *sk.make_friedman1(n_samples=1000, n_features=10, noise=1.0,
                                                  random_state=23)))
    sets.append(("friedman2", *sk.make_friedman2(n_samples=1000, noise=10.0,
                                                  random_state=24)))
    sets.append(("friedman3", *sk.make_friedman3(n_samples=1000, noise=0.1,
                                                  random_state=25)))
    return sets + real_tables.regression_sets()
