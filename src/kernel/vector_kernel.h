// The numeric kernel: the routines that define the arithmetic of the
// forward and backward steps, and the faster forms of them that training
// calls, each giving the same doubles. Those that compute give the results
// of the x87 double-extended format (64-bit significand), rounding to double
// only when they store. Arrays are contiguous, row-major, never overlapping
// within one call; counts may be 0.
//
// Shapes (U units, N inputs, weight rows carry the bias first):
//   WeightedSums  out[U]      = w[U][N+1] . (1, x[N])
//   BiasedOuter   dst[U][N+1] = d[U] (x) (1, x[N])
//   DotAccumulate r           = sum(p[n] * q[n]) + r
//
// Who calls what (docs/architecture.md has the paths and their conditions):
//   recognition, and a pass whose transposes disagree with the weights:
//     WeightedSums, WeightedSumsOver (through network/weight_forms.cpp)
//   the pass's forward sums: WeightedSumsTransposed (forward_sums.cpp)
//   its hidden deltas: DotAccumulateColumns (column_sums.cpp), or
//     DotAccumulateRows where the transposes disagree
//   its gradient terms: AddVector for the biases and AccumulateScaledColumns
//     (accumulate_scaled_columns.cpp) for the inputs
// BiasedOuter and DotAccumulate, the plain forms, are called by no library
// code: AccumulateScaledColumns is BiasedOuter then AddVector without the
// term block between them, DotAccumulateRows and DotAccumulateColumns are
// DotAccumulate over many rows at once. The tests check the fused forms
// against the plain ones, and the benchmarks time both.
#pragma once

#include <cstdint>
#include <limits>

namespace trelvox {

using Extended = long double;
static_assert(std::numeric_limits<Extended>::digits == 64,
              "Trelvox needs long double to be the x87 80-bit format "
              "(64-bit significand); this compiler's long double is not");

// Packs the two counts of WeightedSums: U in the upper half, N in the lower.
constexpr uint64_t UnitsHighInputsLow(uint32_t units, uint32_t inputs) {
    return (uint64_t{units} << 32) | inputs;
}
// Packs the two counts of BiasedOuter: U in the lower half, N in the upper.
constexpr uint64_t InputsHighUnitsLow(uint32_t inputs, uint32_t units) {
    return (uint64_t{inputs} << 32) | units;
}

void CopyVector(uint64_t n, double* dst, const double* src);
// Stores the value p[0] holds on entry into p[0] ... p[n-1].
void FillVector(uint64_t n, double* p);
// Whether p[0] ... p[n-1] are all finite (true for n = 0).
bool AllFinite(uint64_t n, const double* p);
void WeightedSums(uint64_t unitsAndInputs, double* out, const double* x,
                  const double* w);
// WeightedSums over the inputs listed in columns (ascending) only. Equal to
// WeightedSums bit for bit when every input left out is zero and every
// weight is finite: such a term is a zero, and a sum that starts at +0
// never becomes -0.
void WeightedSumsOver(uint64_t unitsAndInputs, double* out, const double* x, const double* w,
                      const uint32_t* columns, uint32_t columnCount);
// The plain forms (see above): tests and benchmarks only.
void BiasedOuter(uint64_t inputsAndUnits, double* dst, const double* x,
                 const double* d);
void DotAccumulate(uint64_t n, const double* p, const double* q, double* r);
void AddVector(uint64_t n, double* p, const double* q);

// DotAccumulate of p with each of the rows consecutive rows of q (n values
// each) into r[0] ... r[rows-1], bit-identical to one call per row; several
// rows run at once so their additions overlap.
void DotAccumulateRows(uint64_t rows, uint64_t n, const double* p, const double* q, double* r);

// rows[k * n + i] = rows[k * n + i] + d[i] * x[k] for i < n and each listed
// column k (every k below count when columns is null), each product and each
// sum rounded as BiasedOuter and AddVector round them: columns of BiasedOuter
// added into a transposed accumulator, without a term block in between. It
// uses AVX2 and FMA where the processor has them.
void AccumulateScaledColumns(uint64_t n, double* rows, const double* d, const double* x,
                             const uint32_t* columns, uint32_t count);

// Lists in columns, ascending, the i < n with x[i] != 0 (NaN included, -0
// not) and returns their number; columns needs room for n + 3 values, as
// the list is written four entries at a time.
uint32_t ListNonzero(uint32_t n, const double* x, uint32_t* columns);
constexpr uint32_t kListNonzeroSlack = 3;

// WeightedSums, or WeightedSumsOver when columns is not null, reading the
// transpose wT[N+1][U] of the weight block (row 0 the biases): bit for bit
// the same sums where wT is the transpose. DotAccumulateColumns is
// DotAccumulateRows of p with the columns j < columns of q (n rows, stride
// values apart) into r[j], bit for bit. With AVX2 and FMA both sum a column
// per lane and give the x87 unit only the sums they cannot prove; they
// return how many of those there were. With split, the split of wT
// (SplitWeights in fixed_point_sums.h), the forward sums run in fixed point
// where the inputs allow: inputs of few significant bits as they are, others
// split into scratch, where not null (room for 3 N values). fit, where not
// kFitNotKnown, is FixedPointFits's verdict on x with these columns, which a
// caller that keeps x keeps: its M where they fit, kDoesNotFit where not.
struct WeightSplit;
constexpr double kFitNotKnown = -1, kDoesNotFit = 0;
uint32_t WeightedSumsTransposed(uint64_t unitsAndInputs, double* out, const double* x,
                                const double* wT, const uint32_t* columns, uint32_t columnCount,
                                const WeightSplit* split = nullptr, double* scratch = nullptr,
                                double fit = kFitNotKnown);
uint32_t DotAccumulateColumns(uint64_t columns, uint64_t n, const double* p, const double* q,
                              uint64_t stride, double* r);

}  // namespace trelvox
