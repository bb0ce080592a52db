#include "platform/worker_threads.h"

#include <omp.h>

#include <algorithm>
#include <chrono>

#include "platform/fp_environment.h"
#include "platform/timeline.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#define TRELVOX_PAUSE() _mm_pause()
#else
#define TRELVOX_PAUSE() ((void)0)
#endif

namespace trelvox {

namespace {

constexpr int kYieldMicroseconds = 50;

// Polls done() for kSpinMicroseconds; true if it held within that time.
// From kYieldMicroseconds on, the thread yields its processor between looks
// at the clock to any other thread ready on it. Beside a busy program, the
// pool thread that shares a processor with it otherwise spun through its
// waits in the processor's time and then lost it while it held a share,
// and the iteration waited for the other program's time slice: 15 workers
// beside a busy thread spent 21 to 31% of their time in such calls, under
// 1% with the yield. Waits shorter than that (the end of the passes, the
// step) go without it: each yield is a system call, and yielding from the
// first look cost 2 to 4% on a quiet machine against about 2% from 50 us.
template <typename Done>
bool SpinUntil(const Done& done) {
    const auto start = std::chrono::steady_clock::now();
    const auto yieldFrom = start + std::chrono::microseconds(kYieldMicroseconds);
    const auto until = start + std::chrono::microseconds(WorkerThreads::kSpinMicroseconds);
    for (;;) {
        for (int k = 0; k < 64; ++k) {
            if (done()) return true;
            TRELVOX_PAUSE();
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) return false;
        if (now >= yieldFrom) std::this_thread::yield();
    }
}

// Takes the lock, polling for it for kSpinMicroseconds before blocking. When
// a loop starts, every polling thread takes the lock at once to read it; a
// blocking lock puts them to sleep one behind the other (the last of 15
// began its pass 24 us after the first, 6 us with this).
void LockSoon(std::unique_lock<std::mutex>& lock) {
    TRELVOX_TIMELINE_SCOPE("lock", 0);
    if (!SpinUntil([&] { return lock.try_lock(); })) lock.lock();
}

}  // namespace

WorkerThreads::~WorkerThreads() {
    LeaveInheritedThreads();
    {
        std::lock_guard<std::mutex> lock(sync_->mutex);
        stopping_ = true;
        // Threads that poll for the next loop see this at once; without it
        // they polled out their whole poll before they saw stopping_ (txDelete
        // took 1.29 ms after training with 15 workers, 0.36 ms with it).
        claim_.store(uint64_t{loop_.generation + 1} << 32, std::memory_order_release);
    }
    sync_->wake.notify_all();
    for (std::thread& helper : helpers_) helper.join();
}

void WorkerThreads::Start(int helpers) {
#if !defined(_WIN32)
    if (helpers_.empty()) owner_ = static_cast<long>(getpid());
#endif
    while (static_cast<int>(helpers_.size()) < helpers) {
        const int number = static_cast<int>(helpers_.size()) + 1;
        helpers_.emplace_back([this, number] { Help(number); });
    }
}

// In a forked child, joining the parent's threads or destroying what they
// wait on would block for ever: both are left as they are, never freed.
void WorkerThreads::LeaveInheritedThreads() {
#if !defined(_WIN32)
    if (helpers_.empty() || owner_ == static_cast<long>(getpid())) return;
    new std::vector<std::thread>(std::move(helpers_));
    helpers_.clear();
    static_cast<void>(sync_.release());
    sync_ = std::make_unique<Sync>();
#endif
}

// Takes indices of the loop until none is left, or until a later loop has
// begun (then this one's indices are all taken).
void WorkerThreads::RunIndices(const Loop& loop) {
    for (;;) {
        uint64_t claim = claim_.load(std::memory_order_relaxed);
        uint32_t index;
        do {
            index = static_cast<uint32_t>(claim);
            if (claim >> 32 != loop.generation || index >= static_cast<uint32_t>(loop.count)) return;
        } while (!claim_.compare_exchange_weak(claim, claim + 1, std::memory_order_relaxed));
        try {
            FloatingPointGuard guard;
            loop.task(loop.context, static_cast<int32_t>(index));
        } catch (...) {
            if (!failed_.exchange(true)) firstFailure_ = std::current_exception();
        }
        if (remaining_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            // The last body: the caller may be asleep.
            std::lock_guard<std::mutex> lock(sync_->mutex);
            sync_->finished.notify_one();
        }
    }
}

void WorkerThreads::Help(int number) {
    TRELVOX_TIMELINE_THREAD("pool thread", number);
    uint32_t seen = 0;
    for (;;) {
        const auto started = [&] {
            return static_cast<uint32_t>(claim_.load(std::memory_order_acquire) >> 32) != seen;
        };
        Loop loop;
        {
            std::unique_lock<std::mutex> lock(sync_->mutex, std::defer_lock);
            LockSoon(lock);
            if (loop_.generation == seen && !stopping_) {
                lock.unlock();
                bool polled;
                {
                    TRELVOX_TIMELINE_SCOPE("poll for the next loop", 0);
                    polled = SpinUntil(started);
                }
                if (!polled) {
                    lock.lock();
                    TRELVOX_TIMELINE_SCOPE("sleep until the next loop", 0);
                    sync_->wake.wait(lock, [&] { return stopping_ || loop_.generation != seen; });
                } else {
                    LockSoon(lock);
                }
            }
            if (stopping_) return;
            loop = loop_;
        }
        seen = loop.generation;
        RunIndices(loop);
    }
}

void WorkerThreads::Run(int32_t count, IndexedTask task, const void* context) {
    if (count <= 0) return;
    if (count == 1) {  // one body runs on the calling thread alone
        FloatingPointGuard guard;
        task(context, 0);
        return;
    }
    LeaveInheritedThreads();
    Start(std::min(count, omp_get_max_threads()) - 1);
    Loop loop;
    {
        std::lock_guard<std::mutex> lock(sync_->mutex);
        loop_ = {loop_.generation + 1, count, task, context};
        loop = loop_;
        failed_.store(false, std::memory_order_relaxed);
        firstFailure_ = nullptr;
        remaining_.store(count, std::memory_order_relaxed);
        claim_.store(uint64_t{loop.generation} << 32, std::memory_order_release);
    }
    TRELVOX_TIMELINE_INSTANT("loop start", count);
    sync_->wake.notify_all();
    RunIndices(loop);
    const auto done = [&] { return remaining_.load(std::memory_order_acquire) == 0; };
    bool polled;
    {
        TRELVOX_TIMELINE_SCOPE("poll for the loop's end", 0);
        polled = SpinUntil(done);
    }
    if (!polled) {
        std::unique_lock<std::mutex> lock(sync_->mutex);
        TRELVOX_TIMELINE_SCOPE("sleep until the loop's end", 0);
        sync_->finished.wait(lock, done);
    }
    if (firstFailure_) std::rethrow_exception(firstFailure_);
}

}  // namespace trelvox
