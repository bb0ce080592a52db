// What the kernel's AVX2 paths share: the processor check, the test for
// inputs whose products are exact in the extended format, the two-sum and
// the last step of the sums' proofs, the rounding.
#pragma once

#include <cstdint>
#include <cstring>

namespace trelvox {

// The significand bits below the top 11: a double with none of them set has
// at most 11 significant bits.
constexpr uint64_t kBelowShortSignificand = (uint64_t{1} << 42) - 1;

// At most 11 significant bits: 11 + 53 fit the 64-bit significand, so the
// extended product of x with any double is exact.
inline bool HasShortSignificand(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return (bits & kBelowShortSignificand) == 0;
}

}  // namespace trelvox

#if defined(__GNUC__) && defined(__x86_64__)
#define TRELVOX_HAS_AVX2_PATH 1
#include <immintrin.h>

namespace trelvox {

inline bool HasAvx2AndFma() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }();
    return has;
}

// The exact error of the double sum s = a + b, lane by lane (the two-sum):
// a + b = s + SumError(a, b, s) exactly, for finite a, b and s.
__attribute__((target("avx2"), always_inline)) inline __m256d SumError(__m256d a, __m256d b,
                                                                       __m256d s) {
    const __m256d back = _mm256_sub_pd(s, a);
    return _mm256_add_pd(_mm256_sub_pd(a, _mm256_sub_pd(s, back)), _mm256_sub_pd(b, back));
}

__attribute__((target("avx2"), always_inline)) inline __m256d Absolute(__m256d a) {
    return _mm256_and_pd(a, _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF)));
}

// The lanes of a magnitude (Absolute) that is infinite or NaN.
__attribute__((target("avx2"), always_inline)) inline __m256d NotFinite(__m256d magnitude) {
    return _mm256_cmp_pd(magnitude, _mm256_set1_pd(0x1.fffffffffffffp1023), _CMP_NLE_UQ);
}

// The mask of the lanes below valid: all four where valid is 4 or more.
__attribute__((target("avx2"), always_inline)) inline __m256i FirstLanes(uint32_t valid) {
    return _mm256_cmpgt_epi64(_mm256_set1_epi64x(valid), _mm256_set_epi64x(3, 2, 1, 0));
}

// p[0] ... p[3], the lanes at valid or beyond read as 0 and not touched.
__attribute__((target("avx2"), always_inline)) inline __m256d LoadFirstLanes(const double* p,
                                                                             uint32_t valid) {
    if (valid >= 4) return _mm256_loadu_pd(p);
    return _mm256_maskload_pd(p, FirstLanes(valid));
}

// Stores the lanes of r below valid. Not a masked store: on some processors
// it is slow, and the loads of these values that follow cannot take them
// from it.
__attribute__((target("avx2"), always_inline)) inline void StoreFirstLanes(double* out, __m256d r,
                                                                           uint32_t valid) {
    if (valid >= 4) {
        _mm256_storeu_pd(out, r);
        return;
    }
    double lanes[4];
    _mm256_storeu_pd(lanes, r);
    for (uint32_t lane = 0; lane < valid; ++lane) out[lane] = lanes[lane];
}

// The mask of the lanes where r = fl(hi + lo) is also the double nearest to
// every X with |X - (hi + lo)| <= bound: r is normal and not a power of
// two, so its neighbours both lie 2 h away, h = 2^(exponent(r) - 53), and
// |t| + bound < h with t = hi + lo - r exactly (the two-sum). Rounding is
// monotone and h a power of two, so the computed comparison holds only if
// the exact one does. h is computed exactly, or as 0 where r is below
// 2^-1021 (which fails), and an infinity or NaN anywhere fails the ordered
// comparison.
__attribute__((target("avx2"), always_inline)) inline int RoundsAsBound(__m256d hi, __m256d lo,
                                                                        __m256d r, __m256d bound) {
    const __m256d t = SumError(hi, lo, r);
    const __m256i bits = _mm256_castpd_si256(r);
    const __m256d h = _mm256_mul_pd(
        _mm256_castsi256_pd(_mm256_and_si256(bits, _mm256_set1_epi64x(0x7FF0000000000000))),
        _mm256_set1_pd(0x1p-53));
    const __m256i powerOfTwo = _mm256_cmpeq_epi64(
        _mm256_and_si256(bits, _mm256_set1_epi64x(0x000FFFFFFFFFFFFF)), _mm256_setzero_si256());
    const __m256d below = _mm256_cmp_pd(_mm256_add_pd(Absolute(t), bound), h, _CMP_LT_OQ);
    return _mm256_movemask_pd(_mm256_andnot_pd(_mm256_castsi256_pd(powerOfTwo), below));
}

}  // namespace trelvox
#endif
