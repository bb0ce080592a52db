// A worker's own memory: whole cache lines from pages of its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "network_fixture.h"
#include "platform/cache_line_vector.h"
#include "platform/line_arena.h"

namespace trelvox {
namespace {

std::uintptr_t Address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

TEST(LineArena, BlocksAreWholeLinesInTurnAndLargeOnesStartAChunk) {
    LineArena arena;
    struct Case {
        std::size_t bytes;
        bool newChunk;  // does not fit in what the last chunk has left
    };
    const std::vector<Case> cases = {
        {kCacheLine, true},                             // the first chunk
        {2 * kCacheLine, false},
        {LineArena::kLeastChunk - 3 * kCacheLine, false},  // fills it exactly
        {kCacheLine, true},
        {LineArena::kLeastChunk + LineArena::kPage, true},  // larger than a least chunk
        {kCacheLine, true},                                 // that chunk was filled exactly
    };
    const unsigned char* end = nullptr;  // the end of the last block
    for (const Case& c : cases) {
        auto* block = static_cast<unsigned char*>(arena.Allocate(c.bytes));
        EXPECT_EQ(Address(block) % kCacheLine, 0u) << c.bytes;
        if (c.newChunk) {
            EXPECT_EQ(Address(block) % LineArena::kPage, 0u) << c.bytes;
        } else {
            EXPECT_EQ(block, end) << c.bytes;
        }
        std::memset(block, 0xa5, c.bytes);  // the sanitizers see the whole block is ours
        end = block + c.bytes;
    }
}

TEST(LineArena, VectorsOfOneArenaShareItsAllocator) {
    LineArena a, b;
    CacheLineVector<double> inA{CacheLineAllocator<double>(&a)}, alsoInA{CacheLineAllocator<double>(&a)},
        inB{CacheLineAllocator<double>(&b)}, onHeap;
    EXPECT_TRUE(inA.get_allocator() == alsoInA.get_allocator());
    EXPECT_FALSE(inA.get_allocator() == inB.get_allocator());
    EXPECT_FALSE(inA.get_allocator() == onHeap.get_allocator());
    EXPECT_TRUE(onHeap.get_allocator() == CacheLineVector<double>().get_allocator());
    inA.resize(10, 1.0);
    // A moved vector keeps its arena, and its blocks.
    const double* data = inA.data();
    onHeap = std::move(inA);
    EXPECT_EQ(onHeap.data(), data);
    EXPECT_EQ(onHeap.get_allocator().arena, &a);
    onHeap.resize(1000, 2.0);  // grows in the arena
    EXPECT_EQ(onHeap[9], 1.0);
    EXPECT_EQ(onHeap[999], 2.0);
}

// Every page that holds a worker's object or pass buffers holds nothing of
// another worker's, nor the network's weights.
TEST(LineArena, EachWorkersDataLiesOnPagesOfItsOwn) {
    NetworkUnderTest t(5, {9, 3}, 40, 4);
    const auto pagesOf = [](const void* p, std::size_t bytes, std::set<std::uintptr_t>& pages) {
        for (std::uintptr_t a = Address(p) / LineArena::kPage;
             a <= (Address(p) + bytes - 1) / LineArena::kPage; ++a)
            pages.insert(a);
    };
    const auto vectorPages = [&](const CacheLineVector<double>& v, std::set<std::uintptr_t>& pages) {
        if (!v.empty()) pagesOf(v.data(), v.size() * sizeof(double), pages);
    };
    std::set<std::uintptr_t> network;
    for (std::size_t k = 0; k < t.network->chain.Size(); ++k) {
        const Layer& layer = t.network->chain[k];
        for (const auto* form : {&layer.weights, &layer.weightsNoBias, &layer.weightsT, &layer.weightsNoBiasT})
            vectorPages(*form, network);
    }
    std::vector<std::set<std::uintptr_t>> workers;
    t.network->ForEachWorker([&](const ProcessorNetwork& worker) {
        std::set<std::uintptr_t> pages;
        pagesOf(&worker, sizeof worker, pages);
        for (std::size_t k = 0; k < worker.PassCount(); ++k) {
            const LayerPass& pass = worker.Pass(k);
            pagesOf(&pass, sizeof pass, pages);
            for (const auto* buffer : {&pass.activations, &pass.sums, &pass.deltas, &pass.gradientSumT,
                                       &pass.splitInputs})
                vectorPages(*buffer, pages);
        }
        workers.push_back(pages);
    });
    ASSERT_EQ(workers.size(), 4u);
    for (std::size_t w = 0; w < workers.size(); ++w) {
        for (std::uintptr_t page : workers[w]) {
            EXPECT_EQ(network.count(page), 0u) << "worker " << w;
            for (std::size_t o = w + 1; o < workers.size(); ++o)
                EXPECT_EQ(workers[o].count(page), 0u) << "workers " << w << " and " << o;
        }
    }
}

}  // namespace
}  // namespace trelvox
