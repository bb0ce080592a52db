// The training defaults, chosen by measuring against scikit-learn's
// MLPClassifier and MLPRegressor on several small tabular data sets (the
// note of the command's issue gives the figures).
#pragma once

namespace trelvox_cli::defaults {

constexpr char kHidden[] = "32";
constexpr int kIterations = 5000;
constexpr double kLearningRate = 4.0;
// Near-linear targets make 4 oscillate.
constexpr double kRegressionLearningRate = 2.0;
constexpr double kWeightDecay = 0.0;
// Stops once every training pattern is fit; noisy data never gets there.
constexpr double kTolerance = 1e-3;
constexpr double kRegressionTolerance = 1e-5;
constexpr double kInitRange = 0.5;
constexpr unsigned kSeed = 1;

}  // namespace trelvox_cli::defaults
