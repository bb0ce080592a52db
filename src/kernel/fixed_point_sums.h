// The forward sums in fixed point, for inputs of few significant bits over
// weights split once per set of weights (see fixed_point_sums.cpp): the
// split, the test of a pattern's inputs, and the sums.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/column_lists.h"
#include "kernel/x87_columns.h"

namespace trelvox {

// A transposed weight block wT[N+1][U] split for the fixed-point sums, with
// G = U rounded up to a multiple of 4, over 4:
//   quanta  4G values: Q of each unit, a power of two
//   parts   N+1 rows of 8G values: per group of 4 units, their 4 high parts
//           wh, multiples of Q, then their 4 low parts wl = w - wh
// Lanes beyond U hold Q = 1 and parts of 0.
struct WeightSplit {
    const double* quanta;
    const double* parts;
};

inline std::size_t SplitQuantaSize(uint32_t units) { return (std::size_t{units} + 3) / 4 * 4; }
inline std::size_t SplitPartsSize(uint32_t units, uint32_t inputs) {
    return 2 * SplitQuantaSize(units) * (std::size_t{inputs} + 1);
}

// Splits wT into quanta and parts, of the sizes above. False, with the
// buffers unspecified, where a weight is not finite: no split then.
bool SplitWeights(uint64_t unitsAndInputs, const double* wT, double* quanta, double* parts);

// Whether the fixed-point sums take sums of terms terms over any of the
// inputs x[0] ... x[inputs - 1] (false where the processor lacks AVX2 or
// FMA); M, the largest of 1 and their magnitudes, goes to *most when they do.
bool FixedPointFits(const double* x, uint32_t inputs, uint32_t terms, double* most);

// The sums of block b (a WeightedSumsTransposed block over inputs inputs)
// from the split of its weights, where the inputs fit: the return value is
// then true and *fallbacks the number of sums the x87 unit took. Where they
// do not fit, false and nothing written.
bool FixedPointColumnSums(const ColumnBlock& b, ListedColumns rows, uint32_t inputs,
                          const WeightSplit& split, uint32_t* fallbacks);
bool FixedPointColumnSums(const ColumnBlock& b, AllColumns rows, uint32_t inputs,
                          const WeightSplit& split, uint32_t* fallbacks);

}  // namespace trelvox
