#include "metrics.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace trelvox_cli {

namespace {

// Returning 0 for an empty whole keeps NaN out of the reports, for instance the precision of a
// class that was never predicted.
double Ratio(int part, int whole) { return whole > 0 ? static_cast<double>(part) / whole : 0.0; }

// Keeps log finite for outputs that round to exactly 0 or 1.
double ClampedLog(double value) { return std::log(std::min(std::max(value, 1e-15), 1.0 - 1e-15)); }

}  // namespace

// The strict comparison lets the lowest index win a tie: {0.2, 0.7, 0.7} gives 1. count must be at
// least 1.
int ArgMax(const double* values, int count) {
    int best = 0;
    for (int k = 1; k < count; ++k)
        if (values[k] > values[best]) best = k;
    return best;
}

// Squared errors are summed over a row's outputs and averaged over rows, not over single values.
// With width 2, outputs {0.5, 0.5, 0, 1} against targets {1, 0, 0, 1} sum to 0.5 over 2 rows,
// giving 0.25.
double MeanSquaredError(const std::vector<double>& outputs, const std::vector<double>& targets, int width) {
    double sum = 0.0;
    for (std::size_t at = 0; at < targets.size(); ++at) {
        const double error = outputs[at] - targets[at];
        sum += error * error;
    }
    const std::size_t rows = targets.size() / static_cast<std::size_t>(width);
    return rows > 0 ? sum / static_cast<double>(rows) : 0.0;
}

// Each truth entry must lie in 0 to classCount - 1, because it indexes the confusion matrix
// directly, and outputs must hold classCount values for each of them.
ClassificationReport ScoreClasses(const std::vector<double>& outputs, const std::vector<int>& truth,
                                  int classCount) {
    ClassificationReport report;
    const std::size_t width = static_cast<std::size_t>(classCount);
    report.patterns = static_cast<int>(truth.size());
    report.confusion.assign(width, std::vector<int>(width, 0));
    int hits = 0;
    double cost = 0.0;
    for (std::size_t row = 0; row < truth.size(); ++row) {
        const double* out = outputs.data() + row * width;
        const int predicted = ArgMax(out, classCount);
        ++report.confusion[static_cast<std::size_t>(truth[row])][static_cast<std::size_t>(predicted)];
        hits += predicted == truth[row];
        // Every output counts as its own yes-or-no probability, so the wrong classes add cost as
        // well. For truth 0 and outputs {0.8, 0.3} the row costs -ln 0.8 - ln 0.7, about 0.58.
        for (int k = 0; k < classCount; ++k)
            cost -= k == truth[row] ? ClampedLog(out[k]) : ClampedLog(1.0 - out[k]);
    }
    report.accuracy = Ratio(hits, report.patterns);
    report.crossEntropy = report.patterns > 0 ? cost / report.patterns : 0.0;
    for (std::size_t k = 0; k < width; ++k) {
        int predictedAs = 0, actual = 0;
        // Column k sums to how often class k was predicted, row k to how often it occurred. For
        // {{3, 1}, {2, 4}} class 0 has 5 and 4, so precision is 3/5, recall 3/4 and F1 about
        // 0.667.
        for (std::size_t other = 0; other < width; ++other) {
            predictedAs += report.confusion[other][k];
            actual += report.confusion[k][other];
        }
        ClassScores scores;
        scores.support = actual;
        scores.precision = Ratio(report.confusion[k][k], predictedAs);
        scores.recall = Ratio(report.confusion[k][k], actual);
        const double sum = scores.precision + scores.recall;
        scores.f1 = sum > 0.0 ? 2.0 * scores.precision * scores.recall / sum : 0.0;
        report.classes.push_back(scores);
    }
    return report;
}

RegressionReport ScoreRegression(const std::vector<double>& predicted, const std::vector<double>& truth,
                                 int width) {
    RegressionReport report;
    const std::size_t w = static_cast<std::size_t>(width);
    report.patterns = static_cast<int>(truth.size() / w);
    report.meanSquared.assign(w, 0.0);
    report.meanAbsolute.assign(w, 0.0);
    for (std::size_t at = 0; at < truth.size(); ++at) {
        const double error = predicted[at] - truth[at];
        report.meanSquared[at % w] += error * error;
        report.meanAbsolute[at % w] += std::fabs(error);
    }
    std::vector<double> mean(w, 0.0), deviation(w, 0.0);
    for (std::size_t at = 0; at < truth.size(); ++at) mean[at % w] += truth[at];
    for (std::size_t k = 0; k < w && report.patterns > 0; ++k) mean[k] /= report.patterns;
    for (std::size_t at = 0; at < truth.size(); ++at) {
        const double spread = truth[at] - mean[at % w];
        deviation[at % w] += spread * spread;
    }
    report.r2.assign(w, 0.0);
    for (std::size_t k = 0; k < w; ++k) {
        const double residual = report.meanSquared[k];  // still the sum here
        report.r2[k] = deviation[k] > 0.0 ? 1.0 - residual / deviation[k] : residual == 0.0 ? 1.0 : 0.0;
        report.meanR2 += report.r2[k] / static_cast<double>(w);
    }
    for (std::size_t k = 0; k < w && report.patterns > 0; ++k) {
        report.meanSquared[k] /= report.patterns;
        report.meanAbsolute[k] /= report.patterns;
    }
    return report;
}

std::string FormatReport(const ClassificationReport& report, const std::vector<std::string>& classes) {
    // The length of the heading "class", so the column is never narrower than its title.
    std::size_t nameWidth = 5;
    for (const std::string& name : classes) nameWidth = std::max(nameWidth, name.size());
    std::string text = fmt::format("patterns       {}\naccuracy       {:.4f} ({} of {})\ncross-entropy  {:.6f}\n\n",
                                   report.patterns, report.accuracy,
                                   static_cast<int>(std::lround(report.accuracy * report.patterns)),
                                   report.patterns, report.crossEntropy);
    text += fmt::format("{:<{}}  precision  recall     F1  support\n", "class", nameWidth);
    for (std::size_t k = 0; k < classes.size(); ++k) {
        const ClassScores& s = report.classes[k];
        text += fmt::format("{:<{}}  {:9.4f}  {:6.4f}  {:.4f}  {:7d}\n", classes[k], nameWidth, s.precision,
                            s.recall, s.f1, s.support);
    }
    text += "\nconfusion matrix (rows: true class, columns: predicted class)\n";
    // One width serves all matrix columns: it starts at the longest class name, so the headings
    // fit, and grows when a count has more digits.
    std::size_t cell = nameWidth;
    for (const auto& row : report.confusion)
        for (int count : row) cell = std::max(cell, std::to_string(count).size());
    text += fmt::format("{:<{}}", "", nameWidth);
    for (const std::string& name : classes) text += fmt::format(" {:>{}}", name, cell);
    text += "\n";
    for (std::size_t k = 0; k < classes.size(); ++k) {
        text += fmt::format("{:<{}}", classes[k], nameWidth);
        for (int count : report.confusion[k]) text += fmt::format(" {:>{}}", count, cell);
        text += "\n";
    }
    return text;
}

// Figures go in unrounded, unlike in the text report, and ordered_json keeps the keys in the order
// they are assigned here.
nlohmann::ordered_json ReportJson(const ClassificationReport& report, const std::vector<std::string>& classes) {
    nlohmann::ordered_json json;
    json["task"] = "classification";
    json["patterns"] = report.patterns;
    json["accuracy"] = report.accuracy;
    json["cross_entropy"] = report.crossEntropy;
    // Set explicitly so that an empty class list still gives [] and not null.
    json["classes"] = nlohmann::ordered_json::array();
    for (std::size_t k = 0; k < classes.size(); ++k)
        json["classes"].push_back({{"label", classes[k]},
                                   {"precision", report.classes[k].precision},
                                   {"recall", report.classes[k].recall},
                                   {"f1", report.classes[k].f1},
                                   {"support", report.classes[k].support}});
    // Becomes an array of arrays, with the true class as the outer index.
    json["confusion"] = report.confusion;
    return json;
}

std::string FormatReport(const RegressionReport& report, const std::vector<std::string>& targets) {
    std::string text = fmt::format("patterns  {}\nR²        {:.4f}\n\n", report.patterns, report.meanR2);
    std::size_t nameWidth = 6;
    for (const std::string& name : targets) nameWidth = std::max(nameWidth, name.size());
    text += fmt::format("{:<{}}  {:>14}  {:>14}  {:>8}\n", "target", nameWidth, "mean squared", "mean absolute",
                        "R²");
    for (std::size_t k = 0; k < targets.size(); ++k)
        text += fmt::format("{:<{}}  {:14.6g}  {:14.6g}  {:8.4f}\n", targets[k], nameWidth, report.meanSquared[k],
                            report.meanAbsolute[k], report.r2[k]);
    return text;
}

nlohmann::ordered_json ReportJson(const RegressionReport& report, const std::vector<std::string>& targets) {
    nlohmann::ordered_json json;
    json["task"] = "regression";
    json["patterns"] = report.patterns;
    json["r2"] = report.meanR2;
    json["targets"] = nlohmann::ordered_json::array();
    for (std::size_t k = 0; k < targets.size(); ++k)
        json["targets"].push_back({{"name", targets[k]},
                                   {"mean_squared_error", report.meanSquared[k]},
                                   {"mean_absolute_error", report.meanAbsolute[k]},
                                   {"r2", report.r2[k]}});
    return json;
}

}  // namespace trelvox_cli
