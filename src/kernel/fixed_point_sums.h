// The forward sums in fixed point over weights split once per set of
// weights: for inputs of few significant bits (fixed_point_sums.cpp) the
// split, the test of a pattern's inputs and the sums; for inputs of any
// precision, split pattern by pattern (split_input_sums.cpp), the sums.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/column_lists.h"
#include "kernel/vector_kernel.h"
#include "kernel/x87_columns.h"

namespace trelvox {

// A transposed weight block wT[N+1][U] split for the fixed-point sums, with
// L = U rounded up to a multiple of 4:
//   quanta  L values: Q of each unit, a power of two
//   parts   N+1 rows of SplitRowSize(U) doubles: the L integers N with
//           w = Q N + wl as floats (in the room of L/2 doubles), then the L
//           low parts wl
// Lanes beyond U hold Q = 1 and parts of 0.
struct WeightSplit {
    const double* quanta;
    const double* parts;
};

inline std::size_t SplitQuantaSize(uint32_t units) { return (std::size_t{units} + 3) / 4 * 4; }
inline std::size_t SplitRowSize(uint32_t units) { return SplitQuantaSize(units) / 2 * 3; }
inline std::size_t SplitPartsSize(uint32_t units, uint32_t inputs) {
    return SplitRowSize(units) * (std::size_t{inputs} + 1);
}

// Splits wT into quanta and parts, of the sizes above. False, with the
// buffers unspecified, where a weight is not finite or the processor lacks
// AVX2 or FMA: no split then.
bool SplitWeights(uint64_t unitsAndInputs, const double* wT, double* quanta, double* parts);
// SplitWeights for the units first ... end - 1 alone, first a multiple of 4:
// the quanta and parts of their lanes (and where end is U, of the lanes
// beyond), the same as SplitWeights makes them; false where one of their
// weights is not finite or the processor lacks AVX2 or FMA.
bool SplitWeightUnits(uint64_t unitsAndInputs, const double* wT, uint32_t first, uint32_t end,
                      double* quanta, double* parts);
// SplitWeightUnits for a block whose rows lie stride doubles apart (stride
// >= U): row k at wT + k * stride.
bool SplitStridedWeightUnits(uint64_t unitsAndInputs, const double* wT, std::size_t stride,
                             uint32_t first, uint32_t end, double* quanta, double* parts);

// Whether the fixed-point sums take sums of terms terms over any of the
// inputs x[0] ... x[inputs - 1] (false where the processor lacks AVX2 or
// FMA); M, the largest of 1 and their magnitudes, goes to *most when they do.
bool FixedPointFits(const double* x, uint32_t inputs, uint32_t terms, double* most);

// The sums of block b (a WeightedSumsTransposed block over inputs inputs)
// from the split of its weights, where the inputs fit: the return value is
// then true and *fallbacks the number of sums the x87 unit took. Where they
// do not fit, false and nothing written. fit: FixedPointFits's verdict on
// them, where the caller knows it (see WeightedSumsTransposed), else
// kFitNotKnown.
bool FixedPointColumnSums(const ColumnBlock& b, ListedColumns rows, uint32_t inputs,
                          const WeightSplit& split, uint32_t* fallbacks, double fit);
bool FixedPointColumnSums(const ColumnBlock& b, AllColumns rows, uint32_t inputs,
                          const WeightSplit& split, uint32_t* fallbacks, double fit);

// The sums of block b from the split of its weights for inputs of any
// precision, each pattern's inputs split in turn into scratch (room for
// 3 rows.count values; see split_input_sums.cpp): true, with *fallbacks the
// number of sums the x87 unit took, where the terms fit (finite, at most
// kMostVectorTerms of them, none too large for the high sum to stay exact);
// false and nothing written to out otherwise.
bool SplitInputColumnSums(const ColumnBlock& b, ListedColumns rows, const WeightSplit& split,
                          double* scratch, uint32_t* fallbacks);
bool SplitInputColumnSums(const ColumnBlock& b, AllColumns rows, const WeightSplit& split,
                          double* scratch, uint32_t* fallbacks);

}  // namespace trelvox
