// Vectors for the buffers that each worker writes while the others write
// theirs. Every block starts on a cache line and fills its last one, so no
// two blocks share a line and one worker's writes never evict another's
// data from its core (false sharing; on the digits it cost eight workers a
// fifth of their time). An allocator made with a LineArena takes its blocks
// from the arena (a worker's pass buffers: see line_arena.h), which frees
// them all at its end; the others take them from the heap.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <vector>

#include "platform/line_arena.h"

namespace trelvox {

constexpr std::size_t kCacheLine = 64;

template <typename T>
struct CacheLineAllocator {
    using value_type = T;

    // The arena, where not null, outlives every vector that uses it.
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;

    CacheLineAllocator() = default;
    explicit CacheLineAllocator(LineArena* arena) noexcept : arena(arena) {}
    template <typename U>
    CacheLineAllocator(const CacheLineAllocator<U>& other) noexcept : arena(other.arena) {}

    static std::size_t Bytes(std::size_t n) {
        if (n > (static_cast<std::size_t>(-1) - kCacheLine) / sizeof(T)) throw std::bad_alloc();
        return (n * sizeof(T) + kCacheLine - 1) / kCacheLine * kCacheLine;
    }
    T* allocate(std::size_t n) {
        if (arena != nullptr) return static_cast<T*>(arena->Allocate(Bytes(n)));
        return static_cast<T*>(::operator new(Bytes(n), std::align_val_t{kCacheLine}));
    }
    void deallocate(T* p, std::size_t) noexcept {
        if (arena == nullptr) ::operator delete(p, std::align_val_t{kCacheLine});
    }
    template <typename U>
    bool operator==(const CacheLineAllocator<U>& other) const noexcept { return arena == other.arena; }
    template <typename U>
    bool operator!=(const CacheLineAllocator<U>& other) const noexcept { return arena != other.arena; }

    LineArena* arena = nullptr;
};

template <typename T>
using CacheLineVector = std::vector<T, CacheLineAllocator<T>>;

}  // namespace trelvox
