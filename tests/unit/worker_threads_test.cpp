// The passes' thread pool: ParallelFor's contract over many loops in a
// row, and threads that sleep while no loop runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/worker_threads.h"

namespace trelvox {
namespace {

TEST(WorkerThreads, RunsEveryIndexOnceInEveryLoop) {
    WorkerThreads threads;
    // Many short loops back to back: a thread late for one loop must not
    // take an index of the next.
    for (int round = 0; round < 300; ++round) {
        for (int32_t count : {0, 1, 3, 40}) {
            std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
            threads.For(count, [&](int32_t index) { runs[static_cast<std::size_t>(index)]++; });
            for (int32_t k = 0; k < count; ++k)
                ASSERT_EQ(runs[k].load(), 1) << "round " << round << ", " << count << " " << k;
        }
    }
}

TEST(WorkerThreads, ASingleBodyRunsOnTheCallingThread) {
    WorkerThreads threads;
    std::thread::id ranOn;
    threads.For(1, [&](int32_t) { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(WorkerThreads, RethrowsABodysExceptionAndRunsTheNextLoop) {
    WorkerThreads threads;
    for (int32_t count : {1, 8}) {
        std::atomic<int> finished{0};
        EXPECT_THROW(threads.For(count,
                                 [&](int32_t index) {
                                     if (index == count - 1) throw std::runtime_error("body");
                                     finished++;
                                 }),
                     std::runtime_error)
            << count;
        EXPECT_EQ(finished.load(), count - 1) << count;
        std::atomic<int> after{0};
        threads.For(count, [&](int32_t) { after++; });
        EXPECT_EQ(after.load(), count);
    }
}

TEST(WorkerThreads, WaitingThreadsSleep) {
    WorkerThreads threads;
    threads.For(8, [](int32_t) {});
    // Threads that kept polling would use about their number times the
    // wall time; sleeping ones use next to nothing.
    const std::clock_t before = std::clock();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double cpuSeconds = double(std::clock() - before) / CLOCKS_PER_SEC;
    EXPECT_LT(cpuSeconds, 0.1);
}

}  // namespace
}  // namespace trelvox
