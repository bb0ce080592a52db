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
#include <cstddef>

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
// cannot change the double s that rounding it directly gave. A difference
// needs the extended rounding to land on the midpoint between s and a
// neighbour, so the exact sum within half an extended ulp (2^-11 of a double
// ulp) of it: |e| >= ulp(s) * (1/2 - 2^-12), short of |e| of exactly half an
// ulp, which is an extended number already and rounds alike. (Where s is a
// power of two the doubles below are twice as dense, but s is then the even
// neighbour that any tie goes to.) Infinities and NaNs fail both tests.
__attribute__((target("avx2"))) inline __m256d ProvenSums(__m256d s, __m256d e) {
    const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    const __m256d expMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FF0000000000000));
    const __m256d absE = _mm256_and_pd(e, absMask);
    const __m256d binade = _mm256_and_pd(s, expMask);
    // 2^exponent * (2^-53 - 2^-64) = ulp * (1/2 - 2^-12), and half an ulp.
    const __m256d threshold = _mm256_mul_pd(binade, _mm256_set1_pd(0x1.ffcp-54));
    const __m256d halfUlp = _mm256_mul_pd(binade, _mm256_set1_pd(0x1p-53));
    return _mm256_or_pd(_mm256_cmp_pd(absE, threshold, _CMP_LT_OQ),
                        _mm256_cmp_pd(absE, halfUlp, _CMP_EQ_OQ));
}

__attribute__((target("avx2"), always_inline)) inline void AccumulateShortScale(
    uint64_t n, double* sum, const double* d, double x) {
    const __m256d scale = _mm256_set1_pd(x);
    uint64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d old = _mm256_loadu_pd(sum + i);
        const __m256d term = _mm256_mul_pd(scale, _mm256_loadu_pd(d + i));
        const __m256d s = _mm256_add_pd(old, term);
        if (_mm256_movemask_pd(ProvenSums(s, SumError(old, term, s))) == 0xF) {
            _mm256_storeu_pd(sum + i, s);
        } else {
            for (uint64_t j = i; j < i + 4; ++j) AccumulateOne(sum[j], x, d[j]);
        }
    }
    for (; i < n; ++i) AccumulateOne(sum[i], x, d[i]);
}

// A full-precision x: the product is taken in double with its exact error
// from FMA, and kept where ProvenSums shows that rounding it first to the
// 64-bit significand gives the same double. The error is exact only while
// the product stays clear of the subnormal range; an infinite or NaN
// product fails the proof.
__attribute__((target("avx2,fma"), always_inline)) inline void AccumulateFullScale(
    uint64_t n, double* sum, const double* d, double x) {
    const __m256d scale = _mm256_set1_pd(x);
    const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    const __m256d smallest = _mm256_set1_pd(0x1p-969);
    const Extended wide = x;
    uint64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d di = _mm256_loadu_pd(d + i);
        const __m256d old = _mm256_loadu_pd(sum + i);
        const __m256d term = _mm256_mul_pd(scale, di);
        const __m256d termError = _mm256_fmsub_pd(scale, di, term);
        const __m256d s = _mm256_add_pd(old, term);
        const __m256d normal =
            _mm256_cmp_pd(_mm256_and_pd(term, absMask), smallest, _CMP_GE_OQ);
        const __m256d proven = _mm256_and_pd(_mm256_and_pd(normal, ProvenSums(term, termError)),
                                             ProvenSums(s, SumError(old, term, s)));
        if (_mm256_movemask_pd(proven) == 0xF) {
            _mm256_storeu_pd(sum + i, s);
        } else {
            for (uint64_t j = i; j < i + 4; ++j) AccumulateOne(sum[j], wide, d[j]);
        }
    }
    for (; i < n; ++i) AccumulateOne(sum[i], wide, d[i]);
}

// All columns in one call, so the per-call set-up is paid once per pattern.
template <typename Columns>
__attribute__((target("avx2,fma"))) void AccumulateColumnsAvx2(uint64_t n, double* rows,
                                                           const double* d, const double* x,
                                                           Columns columns) {
    for (uint32_t c = 0; c < columns.count; ++c) {
        const uint32_t k = columns[c];
        double* sum = rows + std::size_t{k} * n;
        if (HasShortSignificand(x[k])) {
            AccumulateShortScale(n, sum, d, x[k]);
        } else {
            AccumulateFullScale(n, sum, d, x[k]);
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
