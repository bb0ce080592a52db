// What the two fixed-point paths share (fixed_point_sums.cpp and
// split_input_sums.cpp): the exponent that sets an input quantum, and the
// last step of four units' sums, the proof's rounding test.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "kernel/avx2_support.h"
#include "kernel/x87_columns.h"

namespace trelvox {

// The least e with v <= 2^e, for v positive and normal: its exponent, plus
// one unless it is a power of two. Rounding is monotone, so for v = fl(a),
// a <= 2^e exactly where v <= 2^e.
inline int CeilingExponent(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    constexpr uint64_t kSignificand = (uint64_t{1} << 52) - 1;
    return static_cast<int>(bits >> 52) - 1023 + ((bits & kSignificand) != 0 ? 1 : 0);
}

// 2^e, for e in the normal range.
inline double PowerOfTwo(int e) {
    const uint64_t bits = static_cast<uint64_t>(1023 + e) << 52;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

#if defined(TRELVOX_HAS_AVX2_PATH)

// Units j ... j + 3 of b (those below its width written) from the high sum
// G in units of Q, the low sum, and H~ / Q: r = fl(Q G + low), kept where
// |Q G + low - r| + fl((H~/Q) cQ + kappa Q), c = 2^-64 (1 + 2^-16), proves
// it the x87 result (RoundsAsBound); the other units go to x87.
template <typename Rows>
__attribute__((target("avx2,fma"), always_inline)) inline void FinishFixedLanes(
    const ColumnBlock& b, uint32_t j, __m256d high, __m256d low, __m256d sumHigh,
    __m256d quanta, __m256d kappa, X87Columns<Rows>& x87) {
    const __m256d sumHi = _mm256_mul_pd(high, quanta);
    const __m256d r = _mm256_add_pd(sumHi, low);
    const __m256d bound = _mm256_fmadd_pd(
        sumHigh, _mm256_mul_pd(_mm256_set1_pd(0x1.0001p-64), quanta), _mm256_mul_pd(kappa, quanta));
    const int proven = RoundsAsBound(sumHi, low, r, bound);
    const uint32_t valid = std::min(4u, b.width - j);
    StoreFirstLanes(b.out + j, r, valid);
    if (proven == 0xF) return;
    for (uint32_t lane = 0; lane < valid; ++lane)
        if (((proven >> lane) & 1) == 0) x87.Add(j + lane, 0.0);
}

#endif

}  // namespace trelvox
