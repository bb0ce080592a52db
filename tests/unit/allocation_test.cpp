// Training allocates nothing on the heap once its first iteration has run,
// and recognition nothing at all: operator new is counted around the calls.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "network_fixture.h"

namespace {
std::atomic<long> allocations{0};
}

// The replacements stay out of line: inlined, GCC would pair a caller's
// operator new with the free() inside operator delete and warn of a mismatch.
[[gnu::noinline]] void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

// The over-aligned forms, which the workers' buffers use: the block from
// malloc is kept just below the aligned address.
[[gnu::noinline]] void* operator new(std::size_t size, std::align_val_t alignment) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    const auto align = static_cast<std::uintptr_t>(alignment);
    void* raw = std::malloc(size + align + sizeof(void*));
    if (raw == nullptr) throw std::bad_alloc();
    const std::uintptr_t aligned =
        (reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*) + align - 1) & ~(align - 1);
    reinterpret_cast<void**>(aligned)[-1] = raw;
    return reinterpret_cast<void*>(aligned);
}
[[gnu::noinline]] void operator delete(void* p, std::align_val_t) noexcept {
    if (p != nullptr) std::free(static_cast<void**>(p)[-1]);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t, std::align_val_t alignment) noexcept {
    operator delete(p, alignment);
}

namespace trelvox {
namespace {

TEST(Allocation, IterationsAfterTheFirstAllocateNothing) {
    {  // The count sees the aligned form that the workers' buffers use.
        const long before = allocations.load();
        const CacheLineVector<double> probe(4);
        ASSERT_EQ(allocations.load() - before, 1);
    }
    for (int32_t workers : {1, 4}) {
        NetworkUnderTest t(8, {6, 3}, 40, workers);
        const std::vector<double> inputs(320, 0.5), targets(120, 1.0);
        t.network->SetPatterns(inputs.data(), targets.data());
        FloatingPointGuard guard;
        t.network->Learn(1, 0.1, 0, 0.01);
        const long before = allocations.load();
        t.network->Learn(25, 0.1, 0, 0.01);
        EXPECT_EQ(allocations.load() - before, 0) << workers << " workers";
    }
}

// Recognition of the digits' shape keeps its scratch on the stack.
TEST(Allocation, RecognitionAllocatesNothing) {
    NetworkUnderTest t(64, {32, 10}, 1, 1);
    const std::vector<double> input(64, 0.5);
    std::vector<double> out(10);
    FloatingPointGuard guard;
    const long before = allocations.load();
    for (int k = 0; k < 10; ++k) t.network->Recognize(input.data(), out.data());
    EXPECT_EQ(allocations.load() - before, 0);
}

}  // namespace
}  // namespace trelvox
