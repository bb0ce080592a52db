// Training allocates nothing on the heap once its first iteration has run:
// operator new is counted around later calls.
#include <gtest/gtest.h>

#include <atomic>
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

namespace trelvox {
namespace {

TEST(Allocation, IterationsAfterTheFirstAllocateNothing) {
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

}  // namespace
}  // namespace trelvox
