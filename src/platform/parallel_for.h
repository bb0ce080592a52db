// Runs a body once for every index 0 ... count-1, concurrently, on the
// runtime's pooled threads; returns when every body has finished and
// rethrows on the caller's thread the first exception a body raised. A
// single body runs on the calling thread without a parallel region. Each
// body runs under the library's floating-point guard.
#pragma once

#include <cstdint>

namespace trelvox {

using IndexedTask = void (*)(const void* context, int32_t index);

void ParallelForIndices(int32_t count, IndexedTask task, const void* context);

template <typename Body>
void ParallelFor(int32_t count, const Body& body) {
    ParallelForIndices(
        count,
        [](const void* context, int32_t index) { (*static_cast<const Body*>(context))(index); },
        &body);
}

}  // namespace trelvox
