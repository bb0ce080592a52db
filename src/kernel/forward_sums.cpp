#include "kernel/column_lists.h"
#include "kernel/column_sums.h"
#include "kernel/fixed_point_sums.h"
#include "kernel/vector_kernel.h"
#include "kernel/x87_columns.h"

namespace trelvox {

namespace {

template <typename Rows>
uint32_t ForwardSums(const ColumnBlock& b, Rows rows, uint32_t inputs, const WeightSplit* split,
                     double* scratch) {
    uint32_t fallbacks;
    if (split != nullptr) {
        if (FixedPointColumnSums(b, rows, inputs, *split, &fallbacks)) return fallbacks;
        if (scratch != nullptr && SplitInputColumnSums(b, rows, *split, scratch, &fallbacks))
            return fallbacks;
    }
    return ColumnSums(b, rows);
}

}  // namespace

uint32_t WeightedSumsTransposed(uint64_t unitsAndInputs, double* out, const double* x,
                                const double* wT, const uint32_t* columns, uint32_t columnCount,
                                const WeightSplit* split, double* scratch) {
    const auto units = static_cast<uint32_t>(unitsAndInputs >> 32);
    const auto inputs = static_cast<uint32_t>(unitsAndInputs);
    const ColumnBlock block{units, out, wT, x, wT + units, units, false};
    if (columns != nullptr)
        return ForwardSums(block, ListedColumns{columns, columnCount}, inputs, split, scratch);
    return ForwardSums(block, AllColumns{inputs}, inputs, split, scratch);
}

}  // namespace trelvox
