#include "scaling.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "errors.h"
#include "message_text.h"
#include "trelvox.h"

namespace trelvox_cli {

namespace {

struct PatternSetDeleter {
    void operator()(TxPatternSet* set) const { txdpDelete(set); }
};
using PatternSetHandle = std::unique_ptr<TxPatternSet, PatternSetDeleter>;

// Each column's smallest and largest value.
void ColumnRanges(const std::vector<double>& rows, int width, std::vector<double>& low,
                  std::vector<double>& high) {
    const std::size_t w = static_cast<std::size_t>(width);
    low.assign(w, 0.0);
    high.assign(w, 0.0);
    for (std::size_t k = 0; k < w; ++k) {
        // Starts from the column's own first value; starting from 0 would give a column of 5 to 9
        // a false low of 0.
        low[k] = high[k] = rows.empty() ? 0.0 : rows[k];
        // Steps down one column: for width 3 and k = 1 it visits 1, 4, 7 and so on.
        for (std::size_t at = k; at < rows.size(); at += w) {
            low[k] = std::min(low[k], rows[at]);
            high[k] = std::max(high[k], rows[at]);
        }
    }
}

}  // namespace

InputScaling::Kind InputScaling::ParseKind(const std::string& name) {
    if (name == "minmax") return Kind::kColumns;
    if (name == "centred") return Kind::kCentred;
    if (name == "table") return Kind::kTable;
    if (name == "none") return Kind::kNone;
    throw InputError("unknown scaling " + Quoted(name) + "; use minmax, centred, table or none");
}

std::string InputScaling::KindName(Kind kind) {
    switch (kind) {
        case Kind::kColumns: return "minmax";
        case Kind::kCentred: return "centred";
        case Kind::kTable: return "table";
        case Kind::kNone: break;
    }
    return "none";
}

InputScaling InputScaling::Fit(Kind kind, const std::vector<double>& rows, int width) {
    InputScaling scaling;
    scaling.kind_ = kind;
    if (kind == Kind::kColumns || kind == Kind::kCentred) {
        ColumnRanges(rows, width, scaling.low_, scaling.high_);
    } else if (kind == Kind::kTable) {
        const int count = width > 0 ? static_cast<int>(rows.size()) / width : 0;
        PatternSetHandle set(txdpCreate(count, width, 0, rows.data()));
        scaling.low_ = {txdpGetMin(set.get())};
        scaling.high_ = {txdpGetMax(set.get())};
        if (!(scaling.high_[0] > scaling.low_[0]))
            throw InputError("--scaling table needs inputs that are not all the same value");
    }
    return scaling;
}

// The vectors must have the shape Fit leaves: one value per column for kColumns, a single one for
// kTable, none for kNone.
InputScaling InputScaling::FromParts(Kind kind, std::vector<double> low, std::vector<double> high) {
    InputScaling scaling;
    scaling.kind_ = kind;
    scaling.low_ = std::move(low);
    scaling.high_ = std::move(high);
    return scaling;
}

std::vector<double> InputScaling::Apply(const std::vector<double>& rows, int width) const {
    const std::size_t w = static_cast<std::size_t>(width);
    if (kind_ == Kind::kNone) return rows;
    if (kind_ == Kind::kColumns || kind_ == Kind::kCentred) {
        const bool centred = kind_ == Kind::kCentred;
        std::vector<double> scaled(rows.size());
        for (std::size_t at = 0; at < rows.size(); ++at) {
            const std::size_t k = at % w;
            const double range = high_[k] - low_[k];
            const double unit = range > 0.0 ? (rows[at] - low_[k]) / range : centred ? 0.5 : 0.0;
            scaled[at] = centred ? 2.0 * unit - 1.0 : unit;
        }
        return scaled;
    }
    // The library normalises a row against its set's extremes; a set of one
    // row at the training table's minimum and one at its maximum has the
    // very same extremes.
    std::vector<double> bounds(w, low_[0]);
    bounds.resize(2 * w, high_[0]);
    PatternSetHandle set(txdpCreate(2, width, 0, bounds.data()));
    const std::size_t out = w + 1;
    const std::size_t count = w > 0 ? rows.size() / w : 0;
    std::vector<double> scaled(count * out);
    for (std::size_t row = 0; row < count; ++row)
        txdpNormalyze(set.get(), rows.data() + row * w, scaled.data() + row * out);
    return scaled;
}

TargetScaling TargetScaling::Fit(const std::vector<double>& rows, int width) {
    TargetScaling scaling;
    ColumnRanges(rows, width, scaling.low_, scaling.high_);
    return scaling;
}

TargetScaling TargetScaling::FromParts(std::vector<double> low, std::vector<double> high) {
    TargetScaling scaling;
    scaling.low_ = std::move(low);
    scaling.high_ = std::move(high);
    return scaling;
}

std::vector<double> TargetScaling::ToNetwork(const std::vector<double>& rows, int width) const {
    std::vector<double> scaled(rows.size());
    for (std::size_t at = 0; at < rows.size(); ++at) {
        const std::size_t k = at % static_cast<std::size_t>(width);
        const double range = high_[k] - low_[k];
        // A constant target has no range to divide by and is trained at the middle, 0.5.
        // FromNetwork then returns that constant for any finite output, because its range factor
        // is 0.
        const double unit = range > 0.0 ? (rows[at] - low_[k]) / range : 0.5;
        scaled[at] = kTargetLow + unit * (kTargetHigh - kTargetLow);
    }
    return scaled;
}

double TargetScaling::FromNetwork(double output, int column) const {
    const std::size_t k = static_cast<std::size_t>(column);
    const double unit = (output - kTargetLow) / (kTargetHigh - kTargetLow);
    return low_[k] + unit * (high_[k] - low_[k]);
}

}  // namespace trelvox_cli
