// The fused gradient accumulation of the backpropagation pass: columns of
// BiasedOuter added straight into a transposed sum, every value rounded as
// BiasedOuter and AddVector round it (the product to the 64-bit significand
// and then to double, the sum likewise).
//
// With AVX2 the products and sums are taken in double, each with its exact
// error, and kept where the error proves that the extended rounding gives
// the same double (see ProvenSums); any other group of four goes to the x87
// unit. When x has at most 11 significant bits, as pixel intensities and
// other small-integer inputs do, every product x * d is exact in the
// extended format, so only the sums need the proof.
#include <cmath>
#include <cstddef>
#include <limits>

#include "kernel/avx2_support.h"
#include "kernel/column_lists.h"
#include "kernel/vector_kernel.h"

namespace trelvox {

namespace {

inline void AccumulateOne(double& sum, Extended scale, double d) {
    const double term = static_cast<double>(scale * d);
    sum = static_cast<double>(static_cast<Extended>(sum) + term);
}

void AccumulateScalar(uint64_t n, double* sum, const double* d, double x) {
    const Extended scale = x;
    for (uint64_t i = 0; i < n; ++i) AccumulateOne(sum[i], scale, d[i]);
}

template <typename Columns>
void AccumulateColumnsScalar(uint64_t n, double* rows, const double* d, const double* x,
                             Columns columns) {
    for (uint32_t c = 0; c < columns.count; ++c) {
        const uint32_t k = columns[c];
        AccumulateScalar(n, rows + std::size_t{k} * n, d, x[k]);
    }
}

#if defined(TRELVOX_HAS_AVX2_PATH)

// Lanes where rounding the exact sum s + e first to the 64-bit significand
// cannot change the double s that rounding it directly gave (|e| <= ulp(s)/2
// for the exact error e). With 2^q the binade of s, 64-bit significands there
// lie g = 2^(q-63) apart, and the doubles on either side of s are ulp(s) =
// 2^11 g apart. A difference needs the extended rounding to land on the
// midpoint between s and a neighbour, which is an extended number: so the
// exact sum within g/2 of it but not on it, |e| in [th, h) with h = ulp(s)/2
// = 2^(q-53) and th = h - g/2 = 2^(q-54) * (2 - 2^-10). (|e| = h is on the
// midpoint and rounds alike; where s is a power of two the doubles below are
// twice as dense, but s is then the even neighbour that any tie goes to.)
//
// That interval is one block of the binary format: the doubles from th up to
// h share their sign-less top 22 bits (exponent q - 54, the first 10 stored
// significand bits all ones), no other double does, and th holds exactly
// those bits. So a lane is rejected exactly when |e| and th agree in those
// 22 bits: two masks, one product and one comparison.
// - Below 2^-968 th is subnormal, where the bit patterns count multiples of
//   2^-1074 and [th, h) spans 2^(q+1010) of them below h. For q >= -979 h is
//   a multiple of 2^42 of them, so [th, h) still falls in the one block of
//   2^42 that th is in; for q < -979 every |e| <= h is below 2^42 of them,
//   where all patterns agree with th's (th may round there, but stays below)
//   and every lane is rejected. A zero or subnormal s gives th = 0 and
//   rejects too; SecondChance takes those lanes back.
// - An infinite or NaN s gives a NaN e, which the ordered comparison rejects.
__attribute__((target("avx2"))) inline __m256d ProvenSums(__m256d s, __m256d e) {
    const __m256d expMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FF0000000000000));
    const __m256d top22 = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFC0000000000));
    const __m256d th = _mm256_mul_pd(_mm256_and_pd(s, expMask), _mm256_set1_pd(0x1.ffcp-54));
    return _mm256_cmp_pd(_mm256_and_pd(e, top22), _mm256_and_pd(th, top22), _CMP_NEQ_OQ);
}

// ProvenSums for a product t = x * d rounded to double, with its exact error
// e, where t is 0 or |t| >= 2^-968 (the callers' bound): th is then normal
// (2^(q-54) >= 2^-1022) and its low 42 bits are zero without a mask. A zero t
// gives th = 0 and is rejected; an infinite t gives th = infinity, whose
// pattern an infinite or NaN e matches or the ordered comparison rejects.
__attribute__((target("avx2"))) inline __m256d ProvenProducts(__m256d t, __m256d e) {
    const __m256d expMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FF0000000000000));
    const __m256d top22 = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFC0000000000));
    const __m256d th = _mm256_mul_pd(_mm256_and_pd(t, expMask), _mm256_set1_pd(0x1.ffcp-54));
    return _mm256_cmp_pd(_mm256_and_pd(e, top22), th, _CMP_NEQ_OQ);
}

// The lanes a proof rejected that are exact all the same: an error of zero
// means the double is the exact value, which every rounding keeps. (The
// tests above reject them where th is 0, as for zero sums, which a saturated
// unit's zero deltas keep.)
__attribute__((target("avx2"))) inline __m256d SecondChance(__m256d proven, __m256d e) {
    return _mm256_or_pd(proven, _mm256_cmp_pd(e, _mm256_setzero_pd(), _CMP_EQ_OQ));
}

__attribute__((target("avx2"), always_inline)) inline bool AllLanes(__m256d mask) {
    return _mm256_movemask_pd(mask) == 0xF;
}

__attribute__((target("avx2"), always_inline)) inline void AccumulateShortScale(
    uint64_t n, double* sum, const double* d, double x) {
    const __m256d scale = _mm256_set1_pd(x);
    uint64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d old = _mm256_loadu_pd(sum + i);
        const __m256d term = _mm256_mul_pd(scale, _mm256_loadu_pd(d + i));
        const __m256d s = _mm256_add_pd(old, term);
        const __m256d e = SumError(old, term, s);
        const __m256d proven = ProvenSums(s, e);
        if (AllLanes(proven) || AllLanes(SecondChance(proven, e))) {
            _mm256_storeu_pd(sum + i, s);
        } else {
            for (uint64_t j = i; j < i + 4; ++j) AccumulateOne(sum[j], x, d[j]);
        }
    }
    for (; i < n; ++i) AccumulateOne(sum[i], x, d[i]);
}

// A full-precision x: the product is taken in double with its exact error
// from FMA, and kept where ProvenProducts shows that rounding it first to the
// 64-bit significand gives the same double. The error is exact where the
// exponents of x and d sum to -970 or more (the 106-bit product's lowest bit
// is then a multiple of 2^-1074); the caller ensures that for every nonzero
// product by |x| * min |d| >= 2^-968. An infinite or NaN product fails the
// proof.
__attribute__((target("avx2,fma"), always_inline)) inline void AccumulateFullScale(
    uint64_t n, double* sum, const double* d, double x) {
    const __m256d scale = _mm256_set1_pd(x);
    const Extended wide = x;
    uint64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d di = _mm256_loadu_pd(d + i);
        const __m256d old = _mm256_loadu_pd(sum + i);
        const __m256d term = _mm256_mul_pd(scale, di);
        const __m256d termError = _mm256_fmsub_pd(scale, di, term);
        const __m256d s = _mm256_add_pd(old, term);
        const __m256d sumError = SumError(old, term, s);
        const __m256d product = ProvenProducts(term, termError), sums = ProvenSums(s, sumError);
        if (AllLanes(_mm256_and_pd(product, sums)) ||
            AllLanes(_mm256_and_pd(SecondChance(product, termError), SecondChance(sums, sumError)))) {
            _mm256_storeu_pd(sum + i, s);
        } else {
            for (uint64_t j = i; j < i + 4; ++j) AccumulateOne(sum[j], wide, d[j]);
        }
    }
    for (; i < n; ++i) AccumulateOne(sum[i], wide, d[i]);
}

// The smallest nonzero |d[i]|, or infinity: the bound on every nonzero
// product's magnitude, |x| times it.
inline double SmallestNonzeroMagnitude(uint64_t n, const double* d) {
    double smallest = std::numeric_limits<double>::infinity();
    for (uint64_t i = 0; i < n; ++i) {
        const double m = std::fabs(d[i]);
        if (m != 0 && m < smallest) smallest = m;
    }
    return smallest;
}

// All columns in one call, so the per-call set-up is paid once per pattern.
// A full-precision x whose products could fall below 2^-968, or that is NaN,
// takes its column to the x87 unit.
template <typename Columns>
__attribute__((target("avx2,fma"))) void AccumulateColumnsAvx2(uint64_t n, double* rows,
                                                           const double* d, const double* x,
                                                           Columns columns) {
    const double smallest = SmallestNonzeroMagnitude(n, d);
    for (uint32_t c = 0; c < columns.count; ++c) {
        const uint32_t k = columns[c];
        double* sum = rows + std::size_t{k} * n;
        if (HasShortSignificand(x[k])) {
            AccumulateShortScale(n, sum, d, x[k]);
        } else if (std::fabs(x[k]) * smallest >= 0x1p-968) {
            AccumulateFullScale(n, sum, d, x[k]);
        } else {
            AccumulateScalar(n, sum, d, x[k]);
        }
    }
}

#endif

template <typename Columns>
void AccumulateColumns(uint64_t n, double* rows, const double* d, const double* x,
                       Columns columns) {
#if defined(TRELVOX_HAS_AVX2_PATH)
    if (n >= 4 && HasAvx2AndFma()) return AccumulateColumnsAvx2(n, rows, d, x, columns);
#endif
    AccumulateColumnsScalar(n, rows, d, x, columns);
}

}  // namespace

void AccumulateScaledColumns(uint64_t n, double* rows, const double* d, const double* x,
                             const uint32_t* columns, uint32_t count) {
    if (columns != nullptr) return AccumulateColumns(n, rows, d, x, ListedColumns{columns, count});
    AccumulateColumns(n, rows, d, x, AllColumns{count});
}

}  // namespace trelvox
