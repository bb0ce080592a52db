// A parallel loop on threads of its own that wait without taking the CPU.
//
// Run(count, task, context): the body runs once for every
// index 0 ... count-1, concurrently, on at most omp_get_max_threads()
// threads of which the calling thread is one; it returns when every body has
// finished and rethrows on the caller the first exception a body raised; a
// single body runs on the calling thread; each body runs under the
// library's floating-point guard. The threads start with the first loop of
// more than one index and end with the object.
//
// A thread that has no index to run polls for the next loop (or, on the
// calling thread, for the end of this one) for kSpinMicroseconds (after the
// first 50 us yielding its processor between looks to any other thread ready
// on it) and then sleeps until it is woken. On a busy machine the threads that
// wait thus give their processors back within that time, so a body whose
// thread lost its processor to another program gets one back instead of
// queueing behind threads that only spin. On a quiet machine the poll covers
// the time a thread whose pass ended early waits for the next loop: until the
// slowest pass and the serial work after it are done. On a shared virtual
// machine passes of equal work differ by up to half, and a thread woken from
// sleep reached its loop hundreds of microseconds late; there, digits
// iterations with 8 to 15 workers took 3 to 21% longer with a 200 us poll than
// with 2 ms, and -3 to +5% with the 1 ms used here, while beside a busy thread
// 2 ms was 20 to 35% slower than 200 us and 1 ms as fast.
//
// A child forked from the process holds copies of the threads and of what
// they wait on, but the threads themselves did not come along: there the
// object lets the copies go unused and starts threads of its own when it
// next runs a loop, so a network trains and is deleted in the child as
// anywhere.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace trelvox {

using IndexedTask = void (*)(const void* context, int32_t index);

class WorkerThreads {
public:
    static constexpr int kSpinMicroseconds = 1000;

    WorkerThreads() = default;
    ~WorkerThreads();
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    void Run(int32_t count, IndexedTask task, const void* context);

    template <typename Body>
    void For(int32_t count, const Body& body) {
        Run(
            count,
            [](const void* context, int32_t index) { (*static_cast<const Body*>(context))(index); },
            &body);
    }

private:
    struct Loop {
        uint32_t generation;
        int32_t count;
        IndexedTask task;
        const void* context;
    };
    struct Sync {
        std::mutex mutex;                  // guards loop_ and stopping_
        std::condition_variable wake;      // a new loop, or the end
        std::condition_variable finished;  // the last body of a loop is done
    };
    void Start(int helpers);
    void LeaveInheritedThreads();
    void Help(int number);  // number: the thread's, from 1
    void RunIndices(const Loop& loop);

    std::vector<std::thread> helpers_;
    long owner_ = 0;  // the process that started helpers_
    // Behind a pointer, so that a forked child can leave the parent's copy,
    // whose waiters do not exist there, without destroying it.
    std::unique_ptr<Sync> sync_ = std::make_unique<Sync>();
    Loop loop_{0, 0, nullptr, nullptr};
    bool stopping_ = false;
    // The loop's generation in the upper half, its next index in the lower:
    // a thread takes an index only of the loop it joined.
    std::atomic<uint64_t> claim_{0};
    std::atomic<int32_t> remaining_{0};
    std::atomic<bool> failed_{false};
    std::exception_ptr firstFailure_;
};

}  // namespace trelvox
