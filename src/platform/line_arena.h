// Memory of one worker's own: blocks of whole cache lines carved in turn
// from pages that hold nothing else, freed all together with the arena.
//
// A worker's pass buffers, allocated one by one from the common heap, fill
// the holes that the heap's earlier blocks left, beside the network's own
// objects and other workers' blocks. On the digits with 8 workers the
// worker allocated first (whichever it was) ran its passes 25 to 40% slower
// than the others, but only while they ran too: alone, or with its buffers
// and its object on pages of their own, it ran as fast as they did. Each
// iteration waited for it (8 workers reached 0.72 to 0.81 of the same
// shares trained independently, 0.91 to 0.92 with the pages of their own,
// in timelines of 200 calls).
// Page-aligned chunks leave no other data on a worker's pages.
#pragma once

#include <cstddef>
#include <vector>

namespace trelvox {

class LineArena {
public:
    static constexpr std::size_t kPage = 4096;
    static constexpr std::size_t kLeastChunk = 4 * kPage;

    LineArena() = default;
    ~LineArena();
    LineArena(const LineArena&) = delete;
    LineArena& operator=(const LineArena&) = delete;

    // bytes: a multiple of the cache line (CacheLineAllocator::Bytes); the
    // block starts on a cache line. Throws std::bad_alloc.
    void* Allocate(std::size_t bytes);

private:
    struct Chunk {
        unsigned char* base;
        std::size_t size;
    };
    std::vector<Chunk> chunks_;
    std::size_t used_ = 0;  // bytes taken from the last chunk
};

}  // namespace trelvox
