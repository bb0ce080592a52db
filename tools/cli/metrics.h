// Scores of a model on labelled rows: accuracy, per-class precision,
// recall and F1, the confusion matrix and the cross-entropy for classes;
// mean squared and mean absolute error and R² for regression.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace trelvox_cli {

struct ClassScores {
    double precision = 0.0, recall = 0.0, f1 = 0.0;
    int support = 0;  // rows of the class
};

struct ClassificationReport {
    int patterns = 0;
    double accuracy = 0.0;
    // The training cost without weight decay: the mean over rows of the
    // summed binary cross-entropy of every output.
    double crossEntropy = 0.0;
    std::vector<ClassScores> classes;
    std::vector<std::vector<int>> confusion;  // [true class][predicted class]
};

// outputs: rows of classCount network outputs.
ClassificationReport ScoreClasses(const std::vector<double>& outputs, const std::vector<int>& truth,
                                  int classCount);

int ArgMax(const double* values, int count);

// norma of rows of width outputs: the mean over rows of the summed squared
// differences, as the library measures its training patterns.
double MeanSquaredError(const std::vector<double>& outputs, const std::vector<double>& targets, int width);

struct RegressionReport {
    int patterns = 0;
    std::vector<double> meanSquared, meanAbsolute;  // per target, in the data's units
    // Per target, 1 - (squared error) / (squared deviation from the rows'
    // mean); a target that is the same on every row scores 1 when predicted
    // exactly, else 0.
    std::vector<double> r2;
    double meanR2 = 0.0;  // the targets' R² averaged
};

RegressionReport ScoreRegression(const std::vector<double>& predicted, const std::vector<double>& truth,
                                 int width);

std::string FormatReport(const ClassificationReport& report, const std::vector<std::string>& classes);
nlohmann::ordered_json ReportJson(const ClassificationReport& report, const std::vector<std::string>& classes);
std::string FormatReport(const RegressionReport& report, const std::vector<std::string>& targets);
nlohmann::ordered_json ReportJson(const RegressionReport& report, const std::vector<std::string>& targets);

}  // namespace trelvox_cli
