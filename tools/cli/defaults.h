// The training defaults, chosen by measuring against scikit-learn's
// MLPClassifier and MLPRegressor on several small tabular data sets (the
// note of the command's issue gives the figures).
#pragma once

namespace trelvox_cli::defaults {

constexpr char kHidden[] = "32";
constexpr int kIterations = 5000;
constexpr double kInitRange = 0.5;
constexpr unsigned kSeed = 1;

// The options whose best value differs between classes and numeric targets.
struct TaskDefaults {
    double learningRate;
    double weightDecay;
    // norma below which training stops: every training pattern is fit.
    double tolerance;
};

// Two classes: a learning rate of 2 leaves some sets on the linear
// plateau; with three classes or more, 4 oscillates.
constexpr TaskDefaults kTwoClasses = {4.0, 0.01, 1e-3};
constexpr TaskDefaults kMoreClasses = {2.0, 0.01, 1e-3};
// Near-linear targets make a learning rate of 4 oscillate.
constexpr TaskDefaults kRegression = {2.0, 0.0, 1e-5};

}  // namespace trelvox_cli::defaults
