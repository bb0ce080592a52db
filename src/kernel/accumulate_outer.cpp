// The fused gradient accumulation: sum[i] += round(round64(x * d[i])), every
// value going through the extended format exactly as in BiasedOuter and
// AddVector.
//
// The vector path computes each product and sum in double and proves, lane
// by lane, that the extended roundings give the same double: with p the
// double result and e its exact error (from FMA for a product, from the
// two-sum for a sum), rounding first to the 64-bit significand can only
// change the outcome when the exact value lies within half an extended ulp
// (2^-11 of a double ulp) of the midpoint between two doubles (see Proven).
// Non-finite values and products near the subnormal range prove nothing. A
// group with any lane unproven is recomputed on the x87 unit.
#include <immintrin.h>

#include <cstddef>

#include "kernel/vector_kernel.h"

namespace trelvox {

namespace {

inline void AccumulateOne(double& sum, double x, double d) {
    const double term = static_cast<double>(static_cast<Extended>(x) * d);
    sum = static_cast<double>(static_cast<Extended>(sum) + term);
}

void AccumulateScalar(uint64_t n, double* sum, const double* d, double x) {
    for (uint64_t i = 0; i < n; ++i) AccumulateOne(sum[i], x, d[i]);
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(_M_X64))
#define TRELVOX_HAS_AVX2_PATH 1

// Lanes where rounding the exact value p + e first to the 64-bit significand
// cannot change the double p that rounding it directly gave. That holds
// when |e| stays below ulp(p) * (1/2 - 2^-12), and when |e| is exactly half
// an ulp, for such a value is an extended number already. Below a power of
// two the doubles lie twice as dense, so the exponent is taken from
// |p| * (1 - 2^-53), which is one binade lower exactly for powers of two.
__attribute__((target("avx2,fma"))) inline __m256d Proven(__m256d p, __m256d e) {
    const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    const __m256d expMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FF0000000000000));
    const __m256d absE = _mm256_and_pd(e, absMask);
    const __m256d binade = _mm256_and_pd(
        _mm256_mul_pd(_mm256_and_pd(p, absMask), _mm256_set1_pd(1 - 0x1p-53)), expMask);
    // 2^exponent * (2^-53 - 2^-64) = ulp * (1/2 - 2^-12), and half an ulp.
    const __m256d threshold = _mm256_mul_pd(binade, _mm256_set1_pd(0x1.ffcp-54));
    const __m256d halfUlp = _mm256_mul_pd(binade, _mm256_set1_pd(0x1p-53));
    return _mm256_or_pd(_mm256_cmp_pd(absE, threshold, _CMP_LT_OQ),
                        _mm256_cmp_pd(absE, halfUlp, _CMP_EQ_OQ));
}

__attribute__((target("avx2,fma"))) void AccumulateAvx2(uint64_t n, double* sum,
                                                        const double* d, double x) {
    const __m256d zero = _mm256_setzero_pd();
    const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    const __m256d smallest = _mm256_set1_pd(0x1p-969);
    const __m256d infinity = _mm256_set1_pd(__builtin_inf());
    const __m256d xs = _mm256_set1_pd(x);
    // A product with a zero factor is an exact zero.
    const __m256d zeroX = _mm256_cmp_pd(xs, zero, _CMP_EQ_OQ);
    uint64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d di = _mm256_loadu_pd(d + i);
        const __m256d old = _mm256_loadu_pd(sum + i);
        const __m256d p = _mm256_mul_pd(xs, di);
        const __m256d pe = _mm256_fmsub_pd(xs, di, p);
        const __m256d zeroProduct = _mm256_or_pd(zeroX, _mm256_cmp_pd(di, zero, _CMP_EQ_OQ));
        const __m256d s = _mm256_add_pd(old, p);
        const __m256d bb = _mm256_sub_pd(s, old);
        const __m256d se = _mm256_add_pd(_mm256_sub_pd(old, _mm256_sub_pd(s, bb)),
                                         _mm256_sub_pd(p, bb));
        // The product's error is exact only while the product stays clear
        // of the subnormal range; the sum's error is always exact.
        const __m256d absP = _mm256_and_pd(p, absMask);
        const __m256d productFits =
            _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(absP, smallest, _CMP_GE_OQ),
                                        _mm256_cmp_pd(absP, infinity, _CMP_LT_OQ)),
                          Proven(p, pe));
        const __m256d ok =
            _mm256_and_pd(_mm256_or_pd(zeroProduct, productFits), Proven(s, se));
        if (_mm256_movemask_pd(ok) == 0xF) {
            _mm256_storeu_pd(sum + i, s);
        } else {
            for (uint64_t j = i; j < i + 4; ++j) AccumulateOne(sum[j], x, d[j]);
        }
    }
    for (; i < n; ++i) AccumulateOne(sum[i], x, d[i]);
}

bool HasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }();
    return has;
}
#endif

}  // namespace

void AccumulateScaled(uint64_t n, double* sum, const double* d, double x) {
#if defined(TRELVOX_HAS_AVX2_PATH)
    if (HasAvx2()) return AccumulateAvx2(n, sum, d, x);
#endif
    AccumulateScalar(n, sum, d, x);
}

}  // namespace trelvox
