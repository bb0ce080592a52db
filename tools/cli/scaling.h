// Input scaling fitted on the training file and applied again at
// prediction: each column to 0..1 by its own range (constant columns to
// 0), or to -1..1 by it (centred: 2 u - 1 of that u, constant columns to
// 0), the library's table-wide normalisation (rows of the txdp functions,
// the extra spread value included), or none. And the regression targets'
// map into the sigmoid's range.
#pragma once

#include <string>
#include <vector>

#include "defaults.h"

namespace trelvox_cli {

class InputScaling {
public:
    enum class Kind { kColumns, kCentred, kTable, kNone };

    static Kind ParseKind(const std::string& name);  // "minmax", "centred", "table", "none"
    static std::string KindName(Kind kind);

    // Fits on row-major rows of width values; InputError when the table
    // normalisation yields values that are not numbers.
    static InputScaling Fit(Kind kind, const std::vector<double>& rows, int width);
    static InputScaling FromParts(Kind kind, std::vector<double> low, std::vector<double> high);

    int OutputWidth(int width) const { return kind_ == Kind::kTable ? width + 1 : width; }
    std::vector<double> Apply(const std::vector<double>& rows, int width) const;

    Kind kind() const { return kind_; }
    // Per column for kColumns and kCentred; one value each (the table's extremes) for kTable.
    const std::vector<double>& low() const { return low_; }
    const std::vector<double>& high() const { return high_; }

private:
    Kind kind_ = Kind::kNone;
    std::vector<double> low_, high_;
};

// Maps each target column's training range linearly onto
// [kTargetLow, kTargetHigh], the sigmoid's range.
class TargetScaling {
public:
    static constexpr double kTargetLow = defaults::kTargetLow;
    static constexpr double kTargetHigh = defaults::kTargetHigh;

    static TargetScaling Fit(const std::vector<double>& rows, int width);
    static TargetScaling FromParts(std::vector<double> low, std::vector<double> high);

    std::vector<double> ToNetwork(const std::vector<double>& rows, int width) const;
    double FromNetwork(double output, int column) const;

    const std::vector<double>& low() const { return low_; }
    const std::vector<double>& high() const { return high_; }

private:
    std::vector<double> low_, high_;
};

}  // namespace trelvox_cli
