"""Real tables that Debian packages ship, beside scikit-learn's bundled ones.

R's data sets are read through Rscript (Debian's r-base-core) from the installed
packages and cached as CSV in ../../build/defaults-tables/; statsmodels' come as
CSV with python3-statsmodels. Factor inputs become their level codes (1, 2, ...),
rows with a missing value are dropped, and the class label stays as text.

    table        package (licence)                        rows x inputs  target
    pima         r-cran-mlbench (GPL-2), PimaIndiansDiabetes    768 x 8   diabetes, 2 classes
    sonar        r-cran-mlbench (GPL-2), Sonar                  208 x 60  Class, 2
    ionosphere   r-cran-mlbench (GPL-2), Ionosphere             351 x 34  Class, 2
    glass        r-cran-mlbench (GPL-2), Glass                  214 x 9   Type, 6
    vehicle      r-cran-mlbench (GPL-2), Vehicle                846 x 18  Class, 4
    vowel        r-cran-mlbench (GPL-2), Vowel                  990 x 10  Class, 11
    crabs        r-cran-mass (GPL-2 | GPL-3), crabs             200 x 5   species and sex, 4
    biopsy       r-cran-mass (GPL-2 | GPL-3), biopsy            683 x 9   class, 2
    fair         python3-statsmodels (BSD-3; "included with
                 permission of the author"), fair              6366 x 8   affairs > 0, 2
    anes96       python3-statsmodels (BSD-3; public domain),
                 anes96                                         944 x 9   vote, 2
    boston       r-cran-mlbench (GPL-2), BostonHousing          506 x 13  medv, regression
    servo        r-cran-mlbench (GPL-2), Servo                  167 x 4   Class, regression

Needs: apt-get install r-base-core r-cran-mlbench r-cran-mass python3-statsmodels
"""
import csv
import os
import subprocess

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
CACHE = os.environ.get("TRELVOX_TABLES", os.path.join(HERE, "..", "..", "build",
                                                      "defaults-tables"))

# name: (R package, data set, label expression in R, columns to drop)
R_CLASSIFICATION = {
    "pima": ("mlbench", "PimaIndiansDiabetes", "diabetes", []),
    "sonar": ("mlbench", "Sonar", "Class", []),
    "ionosphere": ("mlbench", "Ionosphere", "Class", []),
    "glass": ("mlbench", "Glass", "Type", []),
    "vehicle": ("mlbench", "Vehicle", "Class", []),
    "vowel": ("mlbench", "Vowel", "Class", []),
    "crabs": ("MASS", "crabs", "paste(d$sp, d$sex)", ["sp", "sex", "index"]),
    "biopsy": ("MASS", "biopsy", "class", ["ID"]),
}
R_REGRESSION = {
    "boston": ("mlbench", "BostonHousing", "medv", []),
    "servo": ("mlbench", "Servo", "Class", []),
}

R_EXPORT = r"""
args <- commandArgs(TRUE)
suppressMessages(library(args[1], character.only = TRUE))
data(list = args[2], package = args[1], envir = environment())
d <- na.omit(get(args[2]))
label <- if (grepl("(", args[3], fixed = TRUE)) eval(parse(text = args[3])) else d[[args[3]]]
drop <- c(if (length(args) > 4) strsplit(args[5], ",")[[1]] else character(0),
          if (args[3] %in% names(d)) args[3] else character(0))
inputs <- d[, setdiff(names(d), drop), drop = FALSE]
inputs <- as.data.frame(lapply(inputs, function(x) if (is.factor(x)) as.integer(x) else as.numeric(x)))
inputs$label <- if (is.factor(label)) as.character(label) else label
write.csv(inputs, args[4], row.names = FALSE)
"""


def _export_r(name, package, data, label, drop):
    os.makedirs(CACHE, exist_ok=True)
    path = os.path.join(CACHE, f"{name}.csv")
    if not os.path.exists(path):
        # Names of this process's own: several processes of a pool may export at once.
        script = os.path.join(CACHE, f"export-{os.getpid()}.R")
        partial = f"{path}.{os.getpid()}.tmp"
        with open(script, "w") as f:
            f.write(R_EXPORT)
        args = ["Rscript", script, package, data, label, partial]
        if drop:
            args.append(",".join(drop))
        subprocess.run(args, check=True)
        os.remove(script)
        os.replace(partial, path)
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    X = np.array([[float(v) for v in r[:-1]] for r in rows[1:]])
    y = [r[-1] for r in rows[1:]]
    return X, y


def _statsmodels(module):
    import importlib
    return importlib.import_module(f"statsmodels.datasets.{module}").load_pandas().data


def classification_sets():
    sets = []
    for name, (package, data, label, drop) in R_CLASSIFICATION.items():
        X, y = _export_r(name, package, data, label, drop)
        sets.append((name, X, np.array(y)))
    fair = _statsmodels("fair")
    sets.append(("fair", fair.drop(columns="affairs").to_numpy(dtype=float),
                 (fair["affairs"] > 0).astype(int).to_numpy()))
    anes = _statsmodels("anes96")
    # logpopul repeats popul; vote is the label.
    sets.append(("anes96", anes.drop(columns=["vote", "logpopul"]).to_numpy(dtype=float),
                 anes["vote"].astype(int).to_numpy()))
    return sets


def regression_sets():
    sets = []
    for name, (package, data, label, drop) in R_REGRESSION.items():
        X, y = _export_r(name, package, data, label, drop)
        sets.append((name, X, np.array([float(v) for v in y])))
    return sets
