// The training defaults, chosen by measuring against a well-configured
// small multilayer network on several tabular data sets.
#pragma once

namespace trelvox_cli::defaults {

constexpr char kHidden[] = "32";
constexpr int kIterations = 1000;
constexpr double kLearningRate = 1.5;
constexpr double kWeightDecay = 1e-4;
constexpr double kTolerance = 0.0;
constexpr double kInitRange = 0.1;
constexpr unsigned kSeed = 2026;

}  // namespace trelvox_cli::defaults
