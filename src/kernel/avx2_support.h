// What the kernel's AVX2 paths share: the processor check, the test for
// inputs whose products are exact in the extended format, and the two-sum.
#pragma once

#include <cstdint>
#include <cstring>

namespace trelvox {

// At most 11 significant bits: 11 + 53 fit the 64-bit significand, so the
// extended product of x with any double is exact.
inline bool HasShortSignificand(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return (bits & ((uint64_t{1} << 42) - 1)) == 0;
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

}  // namespace trelvox
#endif
