// Vectors for the buffers that each worker writes while the others write
// theirs. Every block starts on a cache line and fills its last one, so no
// two blocks share a line and one worker's writes never evict another's
// data from its core (false sharing; on the digits it cost eight workers a
// fifth of their time).
#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace trelvox {

constexpr std::size_t kCacheLine = 64;

template <typename T>
struct CacheLineAllocator {
    using value_type = T;

    CacheLineAllocator() = default;
    template <typename U>
    CacheLineAllocator(const CacheLineAllocator<U>&) noexcept {}

    static std::size_t Bytes(std::size_t n) {
        if (n > (static_cast<std::size_t>(-1) - kCacheLine) / sizeof(T)) throw std::bad_alloc();
        return (n * sizeof(T) + kCacheLine - 1) / kCacheLine * kCacheLine;
    }
    T* allocate(std::size_t n) {
        return static_cast<T*>(::operator new(Bytes(n), std::align_val_t{kCacheLine}));
    }
    void deallocate(T* p, std::size_t) noexcept {
        ::operator delete(p, std::align_val_t{kCacheLine});
    }
    template <typename U>
    bool operator==(const CacheLineAllocator<U>&) const noexcept { return true; }
    template <typename U>
    bool operator!=(const CacheLineAllocator<U>&) const noexcept { return false; }
};

template <typename T>
using CacheLineVector = std::vector<T, CacheLineAllocator<T>>;

}  // namespace trelvox
