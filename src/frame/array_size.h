// Array sizes from 32-bit counts. A size must fit a signed 32-bit count;
// one that is negative or larger is refused like any failed allocation,
// instead of wrapping around to a small buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace trelvox {

inline std::size_t ArraySize(int64_t a, int64_t b = 1) {
    // Both factors come from 32-bit counts, so the product fits 64 bits.
    const int64_t size = a * b;
    if (size < 0 || size > INT32_MAX) throw std::bad_alloc();
    return static_cast<std::size_t>(size);
}

}  // namespace trelvox
