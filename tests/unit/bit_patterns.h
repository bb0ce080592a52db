// What the unit tests compare results by: the bit patterns of doubles,
// and whether the processor runs the kernel's vector paths.
#pragma once

#include <cstdint>
#include <cstring>

namespace trelvox {

inline uint64_t Bits(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

inline double FromBits(uint64_t b) {
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

inline bool VectorPathAvailable() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

}  // namespace trelvox
