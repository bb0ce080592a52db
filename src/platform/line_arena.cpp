#include "platform/line_arena.h"

#include <new>

namespace trelvox {

LineArena::~LineArena() {
    for (const Chunk& chunk : chunks_) ::operator delete(chunk.base, std::align_val_t{kPage});
}

void* LineArena::Allocate(std::size_t bytes) {
    if (chunks_.empty() || chunks_.back().size - used_ < bytes) {
        if (bytes > static_cast<std::size_t>(-1) - kPage) throw std::bad_alloc();
        std::size_t size = (bytes + kPage - 1) / kPage * kPage;
        if (size < kLeastChunk) size = kLeastChunk;
        chunks_.reserve(chunks_.size() + 1);  // so that push_back cannot throw and leak
        auto* base = static_cast<unsigned char*>(::operator new(size, std::align_val_t{kPage}));
        chunks_.push_back({base, size});
        used_ = 0;
    }
    void* block = chunks_.back().base + used_;
    used_ += bytes;
    return block;
}

}  // namespace trelvox
