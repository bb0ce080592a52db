/*
 * Draws a training run as SVG text by appending elements in order, so later ones are painted over
 * earlier ones. CostAxis first settles the range and whether it is logarithmic; the ticks and the
 * cost curves then go through the same Axis, which keeps them aligned. Validation results join
 * that axis as a norma or, when accuracy is set, get a scale of 0 to 100% at the right.
 */
#include "svg_curve.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace trelvox_cli {

namespace {

// SVG y grows downwards, so kBottom is larger than kTop. The 80 units below the plot hold the
// iteration numbers, the axis title and the legend.
constexpr double kWidth = 800, kHeight = 490;
constexpr double kLeft = 80, kRight = 720, kTop = 60, kBottom = 410;
constexpr std::size_t kMaxPoints = 1000;
constexpr double kSmallest = 1e-6;  // the log's six decimals

std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// Maps values onto the plot's height, on a log scale or a linear one.
struct Axis {
    double low, high;
    bool log;
    // On a log axis from 0.01 to 1, the value 0.1 gives 410 - (-1 + 2) / 2 * 350 = 235, half way
    // up. low and high must differ, or this divides by zero; CostAxis sees to that.
    double Y(double value) const {
        const double v = log ? std::log10(std::max(value, kSmallest)) : value;
        const double a = log ? std::log10(low) : low, b = log ? std::log10(high) : high;
        return kBottom - (v - a) / (b - a) * (kBottom - kTop);
    }
};

// The range of J, norma and, when it shares their axis, the held-out norma.
Axis CostAxis(const TrainingRun& run, bool withValidation) {
    double low = INFINITY, high = -INFINITY;
    const auto take = [&](double v) {
        // One infinite or NaN value would spoil the range for the other points.
        if (!std::isfinite(v)) return;
        low = std::min(low, std::max(v, kSmallest));
        high = std::max(high, v);
    };
    for (const CurvePoint& p : run.curve) {
        take(p.j);
        take(p.norma);
    }
    if (withValidation)
        for (const ValidationPoint& p : run.validation) take(p.value);
    // Fails when nothing finite was taken, and also when all values lie below kSmallest, as only
    // low is raised to it.
    if (!(low <= high)) return {0.0, 1.0, false};
    // For 0.02 to 0.5 the ratio is 25, so the axis is logarithmic and widens to whole decades,
    // 0.01 to 1.
    if (high / low >= 10.0)
        return {std::pow(10.0, std::floor(std::log10(low))), std::pow(10.0, std::ceil(std::log10(high))), true};
    // The range 0.2 to 0.6 gets 0.02 on each side. A flat curve at 0.4 has no spread, so its
    // margin is max(0.2, 0.5) = 0.5 and the axis runs from 0 to 0.9.
    const double margin = high > low ? 0.05 * (high - low) : std::max(0.5 * high, 0.5);
    return {std::max(0.0, low - margin), high + margin, false};
}

// dash is pasted into the tag as it stands, so it must be empty or start with a space.
std::string Polyline(const std::vector<std::pair<double, double>>& points, const std::string& colour,
                     const std::string& dash) {
    std::string text = "<polyline fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"2\"" + dash + " points=\"";
    for (const auto& [x, y] : points) text += fmt::format("{:.1f},{:.1f} ", x, y);
    return text + "\"/>\n";
}

}  // namespace

std::string RenderCurve(const TrainingRun& run, bool accuracy, const std::string& title) {
    const int last = std::max(1, run.curve.empty() ? 1 : run.curve.back().iteration);
    // With last at 101, iteration 51 lands at 400. A run of one iteration is put in the middle,
    // which avoids dividing by zero.
    const auto X = [&](double iteration) {
        return kLeft + (last > 1 ? (iteration - 1) / (last - 1) : 0.5) * (kRight - kLeft);
    };
    const Axis cost = CostAxis(run, !accuracy);
    std::string svg = fmt::format(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"{1}\" viewBox=\"0 0 {0} {1}\" "
        "font-family=\"sans-serif\" font-size=\"13\">\n"
        "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
        "<text x=\"{2}\" y=\"30\" text-anchor=\"middle\" font-size=\"17\">{3}</text>\n",
        kWidth, kHeight, kWidth / 2, Escape(title));

    // Frame, grid and the cost axis's ticks.
    svg += fmt::format("<rect x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" fill=\"none\" stroke=\"black\"/>\n",
                       kLeft, kTop, kRight - kLeft, kBottom - kTop);
    std::vector<double> ticks;
    if (cost.log) {
        // The small allowance keeps the top tick when repeated multiplication has rounded v
        // slightly above high.
        for (double v = cost.low; v <= cost.high * 1.0001; v *= 10.0) ticks.push_back(v);
    } else {
        for (int k = 0; k <= 5; ++k) ticks.push_back(cost.low + k * (cost.high - cost.low) / 5);
    }
    for (double v : ticks) {
        const double y = cost.Y(v);
        svg += fmt::format("<line x1=\"{0}\" y1=\"{1:.1f}\" x2=\"{2}\" y2=\"{1:.1f}\" stroke=\"#dddddd\"/>\n"
                           "<text x=\"{3}\" y=\"{4:.1f}\" text-anchor=\"end\">{5}</text>\n",
                           kLeft, y, kRight, kLeft - 6, y + 4, fmt::format(cost.log ? "{:g}" : "{:.3g}", v));
    }
    for (int k = 0; k <= 5; ++k) {
        // A last of 101 gives 1, 21, 41, 61, 81 and 101. Below six iterations some numbers repeat
        // and land on the same spot.
        const int iteration = 1 + static_cast<int>(std::lround(static_cast<double>(last - 1) * k / 5));
        svg += fmt::format("<text x=\"{:.1f}\" y=\"{}\" text-anchor=\"middle\">{}</text>\n", X(iteration),
                           kBottom + 18, iteration);
    }
    svg += fmt::format("<text x=\"{}\" y=\"{}\" text-anchor=\"middle\">iteration</text>\n", (kLeft + kRight) / 2,
                       kBottom + 40);
    svg += fmt::format("<text transform=\"translate(22,{}) rotate(-90)\" text-anchor=\"middle\">"
                       "J and norma{}</text>\n",
                       (kTop + kBottom) / 2, cost.log ? " (log scale)" : "");

    // Rounds up: 2501 points give a step of 3, so the loop keeps 834 of them.
    const std::size_t step = std::max<std::size_t>(1, (run.curve.size() + kMaxPoints - 1) / kMaxPoints);
    std::vector<std::pair<double, double>> j, norma;
    for (std::size_t k = 0; k < run.curve.size(); k += step) {
        const CurvePoint& p = run.curve[k];
        j.emplace_back(X(p.iteration), cost.Y(p.j));
        norma.emplace_back(X(p.iteration), cost.Y(p.norma));
    }
    // In that example index 2500 is not a multiple of 3, so the last point is added here and the
    // curve ends where the run did.
    if (!run.curve.empty() && (run.curve.size() - 1) % step != 0) {
        const CurvePoint& p = run.curve.back();
        j.emplace_back(X(p.iteration), cost.Y(p.j));
        norma.emplace_back(X(p.iteration), cost.Y(p.norma));
    }
    svg += Polyline(j, "#1f77b4", "") + Polyline(norma, "#ff7f0e", "");

    std::vector<std::string> legend = {"#1f77b4|J (cost)", "#ff7f0e|norma (mean squared error)"};
    if (!run.validation.empty() && !accuracy) {
        std::vector<std::pair<double, double>> points;
        for (const ValidationPoint& p : run.validation) points.emplace_back(X(p.iteration), cost.Y(p.value));
        svg += Polyline(points, "#2ca02c", " stroke-dasharray=\"6,3\"");
        legend.push_back("#2ca02c|validation norma (held-out rows)");
    } else if (!run.validation.empty()) {
        // Accuracy is a fraction here: 0.75 gives 410 - 262.5 = 147.5.
        const auto Y = [](double accuracy) { return kBottom - accuracy * (kBottom - kTop); };
        for (int k = 0; k <= 4; ++k)
            svg += fmt::format("<text x=\"{}\" y=\"{:.1f}\">{}%</text>\n", kRight + 6, Y(k / 4.0) + 4, k * 25);
        svg += fmt::format("<text transform=\"translate({},{}) rotate(90)\" text-anchor=\"middle\">"
                           "validation accuracy</text>\n",
                           kRight + 58, (kTop + kBottom) / 2);
        std::vector<std::pair<double, double>> points;
        for (const ValidationPoint& p : run.validation) points.emplace_back(X(p.iteration), Y(p.value));
        svg += Polyline(points, "#2ca02c", " stroke-dasharray=\"6,3\"");
        legend.push_back("#2ca02c|validation accuracy");
    }
    // The legend sits below the plot, clear of every curve.
    double x = kLeft;
    // Each entry is a colour, a bar and a label. The labels are not escaped, so they must hold no
    // markup characters.
    for (std::size_t k = 0; k < legend.size(); ++k) {
        const std::size_t bar = legend[k].find('|');
        const double y = kHeight - 14;
        svg += fmt::format("<line x1=\"{0}\" y1=\"{1}\" x2=\"{2}\" y2=\"{1}\" stroke=\"{3}\" stroke-width=\"3\"/>"
                           "<text x=\"{4}\" y=\"{5}\">{6}</text>\n",
                           x, y - 4, x + 25, legend[k].substr(0, bar), x + 32, y, legend[k].substr(bar + 1));
        // Text width is estimated at 7.5 units a character: "J (cost)" with its bar takes 9 * 7.5
        // = 67.5, so the next entry starts at 80 + 129.5 = 209.5.
        x += 32 + 7.5 * static_cast<double>(legend[k].size() - bar) + 30;
    }
    return svg + "</svg>\n";
}

}  // namespace trelvox_cli
