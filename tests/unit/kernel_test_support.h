// What the kernel's bit-for-bit tests share: a double's bits, and whether
// this processor takes the AVX2 paths.
#pragma once

#include <cstdint>
#include <cstring>

namespace trelvox {

inline uint64_t Bits(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

inline bool VectorPathAvailable() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

}  // namespace trelvox
