/*
 * Computes the forward sums, gradient terms and accumulations of the network's layers as plain
 * loops in x87 extended precision. The two forward entry points differ only in the column list
 * they hand to a shared driver, which cuts the weight rows into small groups; the dot products
 * over several rows are grouped the same way. Grouping changes speed but not results, because no
 * accumulator mixes rows. The functions share no state and write only through the pointers they
 * are given.
 */
#include "kernel/vector_kernel.h"

#include <cmath>
#include <cstddef>

#include "kernel/column_lists.h"

namespace trelvox {

namespace {

// Sums ROWS weight rows at once: each row keeps its own accumulator and its
// own order of additions, so the result equals the one-row loop bit for bit,
// while the independent chains hide the latency of the x87 adder.
template <int ROWS, typename Columns>
inline void SumRows(uint32_t n, double* out, const double* x, const double* w, Columns columns) {
    const std::size_t stride = std::size_t{n} + 1;
    Extended sum[ROWS];
    // Adding the bias to +0 turns a bias of -0 into +0, which the equality of the full and the
    // listed sums relies on.
    for (int r = 0; r < ROWS; ++r) sum[r] = Extended(0) + w[r * stride];
    const double* weights = w + 1;
    for (uint32_t c = 0; c < columns.count; ++c) {
        const uint32_t k = columns[c];
        const Extended xk = x[k];
        // Each product is rounded to 64 bits before it is added, so the order of the columns is
        // part of the result.
        for (int r = 0; r < ROWS; ++r) sum[r] += xk * weights[r * stride + k];
    }
    for (int r = 0; r < ROWS; ++r) out[r] = static_cast<double>(sum[r]);
}

// The switches on the remainder handle 1 to 3 rows; a larger block needs more cases, or the last
// rows would be silently left unwritten.
constexpr int kBlock = 4;

// Every row of the block, four at a time; the last one to three rows also
// run side by side.
template <typename Columns>
void SumAllRows(uint64_t unitsAndInputs, double* out, const double* x, const double* w,
                Columns columns) {
    const auto units = static_cast<uint32_t>(unitsAndInputs >> 32);
    const auto inputs = static_cast<uint32_t>(unitsAndInputs);
    const std::size_t stride = std::size_t{inputs} + 1;
    uint32_t i = 0;
    // With 7 units, one pass takes rows 0 to 3 and the switch takes rows 4 to 6.
    for (; i + kBlock <= units; i += kBlock)
        SumRows<kBlock>(inputs, out + i, x, w + i * stride, columns);
    switch (units - i) {
        case 3: return SumRows<3>(inputs, out + i, x, w + i * stride, columns);
        case 2: return SumRows<2>(inputs, out + i, x, w + i * stride, columns);
        case 1: return SumRows<1>(inputs, out + i, x, w + i * stride, columns);
        default: return;
    }
}

// ROWS dot products of p with consecutive rows of q, each in its own order.
template <int ROWS>
inline void DotRows(uint64_t n, const double* p, const double* q, double* r) {
    Extended sum[ROWS] = {};
    for (uint64_t k = 0; k < n; ++k) {
        const Extended pk = p[k];
        for (int row = 0; row < ROWS; ++row) sum[row] += pk * q[row * n + k];
    }
    // The old r is added last, as in DotAccumulate; starting the sum from it would round
    // differently.
    for (int row = 0; row < ROWS; ++row) r[row] = static_cast<double>(sum[row] + r[row]);
}

}  // namespace

void CopyVector(uint64_t n, double* dst, const double* src) {
    for (uint64_t k = 0; k < n; ++k) dst[k] = src[k];
}

bool AllFinite(uint64_t n, const double* p) {
    for (uint64_t k = 0; k < n; ++k)
        if (!std::isfinite(p[k])) return false;
    return true;
}

void FillVector(uint64_t n, double* p) {
    // With n = 0 there may be no p[0] to read.
    if (n == 0) return;
    const double v = p[0];
    for (uint64_t k = 0; k < n; ++k) p[k] = v;
}

void WeightedSums(uint64_t unitsAndInputs, double* out, const double* x,
                  const double* w) {
    SumAllRows(unitsAndInputs, out, x, w, AllColumns{static_cast<uint32_t>(unitsAndInputs)});
}

void WeightedSumsOver(uint64_t unitsAndInputs, double* out, const double* x, const double* w,
                      const uint32_t* columns, uint32_t columnCount) {
    SumAllRows(unitsAndInputs, out, x, w, ListedColumns{columns, columnCount});
}

void BiasedOuter(uint64_t inputsAndUnits, double* dst, const double* x,
                 const double* d) {
    // The halves are packed the other way round from WeightedSums: units low, inputs high.
    const auto units = static_cast<uint32_t>(inputsAndUnits);
    const auto inputs = static_cast<uint32_t>(inputsAndUnits >> 32);
    for (uint32_t i = 0; i < units; ++i) {
        const Extended di = d[i];
        *dst++ = d[i];
        // The product is rounded twice, to 64 bits and then to double, which can differ in the
        // last bit from a direct double product.
        for (uint32_t k = 0; k < inputs; ++k)
            *dst++ = static_cast<double>(static_cast<Extended>(x[k] * di));
    }
}

void DotAccumulate(uint64_t n, const double* p, const double* q, double* r) {
    Extended sum = 0;
    for (uint64_t k = 0; k < n; ++k) sum += static_cast<Extended>(p[k]) * q[k];
    sum += *r;
    *r = static_cast<double>(sum);
}

void DotAccumulateRows(uint64_t rows, uint64_t n, const double* p, const double* q, double* r) {
    uint64_t row = 0;
    for (; row + kBlock <= rows; row += kBlock) DotRows<kBlock>(n, p, q + row * n, r + row);
    switch (rows - row) {
        case 3: return DotRows<3>(n, p, q + row * n, r + row);
        case 2: return DotRows<2>(n, p, q + row * n, r + row);
        case 1: return DotRows<1>(n, p, q + row * n, r + row);
        default: return;
    }
}

void AddVector(uint64_t n, double* p, const double* q) {
    for (uint64_t k = 0; k < n; ++k)
        p[k] = static_cast<double>(static_cast<Extended>(p[k]) + q[k]);
}

}  // namespace trelvox
