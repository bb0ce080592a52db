// The parallel loop: every index once, one body on the calling thread, and
// the first exception back on the caller.
#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/parallel_for.h"

namespace trelvox {
namespace {

TEST(ParallelFor, RunsEveryIndexOnce) {
    // Zero makes runs empty, so a single call of the body would already index past its end.
    for (int32_t count : {0, 1, 3, 40}) {
        // The counters are atomic because bodies may run on several threads, and an index handed
        // out twice must show as 2.
        std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
        ParallelFor(count, [&](int32_t index) { runs[static_cast<std::size_t>(index)]++; });
        for (int32_t k = 0; k < count; ++k) EXPECT_EQ(runs[k].load(), 1) << count << " " << k;
    }
}

TEST(ParallelFor, ASingleBodyRunsOnTheCallingThread) {
    std::thread::id ranOn;
    int level = -1;
    ParallelFor(1, [&](int32_t) {
        ranOn = std::this_thread::get_id();
        // omp_get_level also counts regions of a single thread, so 0 tells a plain call from a
        // team of one, which the thread id cannot.
        level = omp_get_level();
    });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(level, 0) << "ran inside a parallel region";
}

TEST(ParallelFor, RethrowsABodysExceptionOnTheCaller) {
    for (int32_t count : {1, 8}) {
        std::atomic<int> finished{0};
        EXPECT_THROW(ParallelFor(count,
                                 [&](int32_t index) {
                                     // Only the last index throws. For 8 the other seven must
                                     // still finish, so an exception does not cancel the rest.
                                     if (index == count - 1) throw std::runtime_error("body");
                                     finished++;
                                 }),
                     std::runtime_error)
            << count;
        EXPECT_EQ(finished.load(), count - 1) << count;
    }
}

}  // namespace
}  // namespace trelvox
