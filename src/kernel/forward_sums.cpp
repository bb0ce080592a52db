// The forward sums of the pass, WeightedSumsTransposed: the first of its
// paths whose conditions hold computes them, each giving the x87 unit's
// double for every sum, the sums it cannot prove summed there.
//  1. Fixed point (fixed_point_sums.cpp), where the weights are split and
//     every input has few significant bits: the digits' pixels.
//  2. Split inputs (split_input_sums.cpp), where the weights are split and
//     the pass gave room to split inputs of any precision: hidden layers'
//     activations.
//  3. Double-double (column_sums.cpp), for any block.
// Each path but the last refuses a block whose inputs do not fit its proof
// (not finite, more than kMostVectorTerms terms, too large a range), and
// the last takes a sum of more than kMostVectorTerms terms to the x87 unit
// whole. The weights are split by LayerSplits (network/layer_splits.h),
// for weights that are all finite, on a processor with AVX2 and FMA.
#include "kernel/column_lists.h"
#include "kernel/column_sums.h"
#include "kernel/fixed_point_sums.h"
#include "kernel/vector_kernel.h"
#include "kernel/x87_columns.h"

namespace trelvox {

namespace {

template <typename Rows>
uint32_t ForwardSums(const ColumnBlock& b, Rows rows, uint32_t inputs, const WeightSplit* split,
                     double* scratch, double fit) {
    uint32_t fallbacks;
    if (split != nullptr) {
        if (FixedPointColumnSums(b, rows, inputs, *split, &fallbacks, fit)) return fallbacks;
        if (scratch != nullptr && SplitInputColumnSums(b, rows, *split, scratch, &fallbacks))
            return fallbacks;
    }
    return ColumnSums(b, rows);
}

}  // namespace

uint32_t WeightedSumsTransposed(uint64_t unitsAndInputs, double* out, const double* x,
                                const double* wT, const uint32_t* columns, uint32_t columnCount,
                                const WeightSplit* split, double* scratch, double fit) {
    const auto units = static_cast<uint32_t>(unitsAndInputs >> 32);
    const auto inputs = static_cast<uint32_t>(unitsAndInputs);
    const ColumnBlock block{units, out, wT, x, wT + units, units, false};
    if (columns != nullptr)
        return ForwardSums(block, ListedColumns{columns, columnCount}, inputs, split, scratch, fit);
    return ForwardSums(block, AllColumns{inputs}, inputs, split, scratch, fit);
}

}  // namespace trelvox
