// The passes' thread pool: every index once, over many loops in a row,
// and threads that sleep while no loop runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/worker_threads.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace trelvox {
namespace {

// The processor time of the whole process so far (msvcrt's clock() is the
// wall time instead).
double ProcessCpuSeconds() {
#if defined(_WIN32)
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    const auto seconds = [](const FILETIME& t) {
        return double((uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime) * 1e-7;
    };
    return seconds(kernel) + seconds(user);
#else
    return double(std::clock()) / CLOCKS_PER_SEC;
#endif
}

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
    const double before = ProcessCpuSeconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double cpuSeconds = ProcessCpuSeconds() - before;
    EXPECT_LT(cpuSeconds, 0.1);
}

}  // namespace
}  // namespace trelvox
