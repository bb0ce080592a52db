#include "platform/parallel_for.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <exception>

#include "platform/fp_environment.h"

namespace trelvox {

void ParallelForIndices(int32_t count, IndexedTask task, const void* context) {
    if (count <= 0) return;
    if (count == 1) {  // one body runs on the calling thread, with no parallel region
        FloatingPointGuard guard;
        task(context, 0);
        return;
    }
    const int threads = std::min(count, omp_get_max_threads());
    std::atomic<bool> failed{false};
    std::exception_ptr firstFailure;
    // Indices are handed out one at a time as threads come free, so a slow
    // worker does not hold back a whole block of others.
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
    for (int32_t index = 0; index < count; ++index) {
        try {
            FloatingPointGuard guard;
            task(context, index);
        } catch (...) {
            if (!failed.exchange(true)) firstFailure = std::current_exception();
        }
    }
    if (firstFailure) std::rethrow_exception(firstFailure);
}

}  // namespace trelvox
