// The timeline's records. Each thread appends to blocks of its own and
// publishes its count after each record; a writer reads every thread's
// records below the count it sees, so recording takes no lock and the
// records can be written while threads still record (at the exit, pool
// threads may still be polling). Nothing recorded is freed: a timeline
// lives as long as the process.
#include "platform/timeline.h"

#if defined(TRELVOX_TIMELINE)

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace trelvox::timeline {

namespace {

struct Mark {
    const char* name;
    int64_t start, end;  // ns; equal for an instant
    int64_t number;
    int32_t processor;  // where the mark was recorded (at its end), -1 where unknown
    bool instant;
};

constexpr std::size_t kBlockRecords = 4096;

struct Block {
    Mark records[kBlockRecords];
    std::atomic<Block*> next{nullptr};
};

struct ThreadLog {
    int id = 0;
    std::atomic<const char*> name{nullptr};
    std::atomic<int64_t> nameNumber{0};
    Block* first = new Block;
    Block* last = first;                // the owner's
    std::atomic<std::size_t> count{0};  // records published
    std::atomic<std::size_t> from{0};   // records before this one are cleared
};

void WriteAtExit();

struct Registry {
    Registry() { std::atexit(WriteAtExit); }
    std::mutex mutex;
    std::vector<ThreadLog*> logs;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry;  // outlives the threads that record
    return *registry;
}

ThreadLog& MyLog() {
    thread_local ThreadLog* mine = nullptr;
    if (mine == nullptr) {
        Registry& registry = TheRegistry();
        auto* log = new ThreadLog;
        std::lock_guard<std::mutex> lock(registry.mutex);
        log->id = static_cast<int>(registry.logs.size()) + 1;
        registry.logs.push_back(log);
        mine = log;
    }
    return *mine;
}

std::atomic<bool> recording{true};

// The processor the calling thread runs on: a pass slowed by where it ran
// shows in it.
int32_t Processor() {
#if defined(__linux__)
    return sched_getcpu();
#else
    return -1;
#endif
}

void Append(Mark record) {
    if (!recording.load(std::memory_order_relaxed)) return;
    record.processor = Processor();
    ThreadLog& log = MyLog();
    const std::size_t n = log.count.load(std::memory_order_relaxed);
    if (n > 0 && n % kBlockRecords == 0) {
        auto* block = new Block;
        log.last->next.store(block, std::memory_order_release);
        log.last = block;
    }
    log.last->records[n % kBlockRecords] = record;
    log.count.store(n + 1, std::memory_order_release);
}

// Calls visit on each record of log from its first kept to the count seen.
template <typename Visit>
void ForEachRecord(const ThreadLog& log, Visit&& visit) {
    const std::size_t end = log.count.load(std::memory_order_acquire);
    const std::size_t from = log.from.load(std::memory_order_relaxed);
    const Block* block = log.first;
    for (std::size_t n = 0; n < end; ++n) {
        if (n > 0 && n % kBlockRecords == 0) block = block->next.load(std::memory_order_acquire);
        if (n >= from) visit(block->records[n % kBlockRecords]);
    }
}

void WriteAtExit() {
    const char* path = std::getenv("TRELVOX_TIMELINE");
    if (path == nullptr || *path == '\0') return;
    if (!Write(path)) std::fprintf(stderr, "trelvox: the timeline could not be written to %s\n", path);
}

// A name as a JSON string: the names are the library's literals, but a
// quote or backslash would still end the string early.
void PutName(std::FILE* file, const char* name) {
    std::fputc('"', file);
    for (const char* c = name; *c != '\0'; ++c) {
        if (*c == '"' || *c == '\\') std::fputc('\\', file);
        std::fputc(*c, file);
    }
    std::fputc('"', file);
}

}  // namespace

int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Span(const char* name, int64_t start, int64_t number) {
    Append({name, start, Now(), number, -1, false});
}

void Instant(const char* name, int64_t number) {
    const int64_t now = Now();
    Append({name, now, now, number, -1, true});
}

void NameThread(const char* name, int64_t number) {
    ThreadLog& log = MyLog();
    log.nameNumber.store(number, std::memory_order_relaxed);
    log.name.store(name, std::memory_order_release);
}

void Clear() {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    for (ThreadLog* log : registry.logs)
        log->from.store(log->count.load(std::memory_order_acquire), std::memory_order_relaxed);
}

void Record(bool on) { recording.store(on, std::memory_order_relaxed); }

bool Write(const std::string& path) {
    Registry& registry = TheRegistry();
    std::vector<ThreadLog*> logs;
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        logs = registry.logs;
    }
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) return false;
    // Times in microseconds from the earliest record written, to the ns.
    int64_t origin = INT64_MAX;
    for (const ThreadLog* log : logs)
        ForEachRecord(*log, [&](const Mark& r) { origin = std::min(origin, r.start); });
    const auto us = [&](int64_t ns) { return static_cast<double>(ns - origin) / 1000.0; };
    std::fputs("{\"displayTimeUnit\":\"ns\",\"traceEvents\":[\n", file);
    bool first = true;
    const auto separate = [&] {
        if (!first) std::fputs(",\n", file);
        first = false;
    };
    for (const ThreadLog* log : logs) {
        separate();
        std::fprintf(file, "{\"ph\":\"M\",\"pid\":1,\"tid\":%d,\"name\":\"thread_name\",\"args\":{\"name\":",
                     log->id);
        const char* name = log->name.load(std::memory_order_acquire);
        if (name != nullptr) {
            std::fputc('"', file);
            std::fprintf(file, "%s %lld\"", name,
                         static_cast<long long>(log->nameNumber.load(std::memory_order_relaxed)));
        } else {
            std::fprintf(file, "\"thread %d\"", log->id);
        }
        std::fputs("}}", file);
        // Sorted by thread id in the viewers: the caller (usually the first) on top.
        separate();
        std::fprintf(file, "{\"ph\":\"M\",\"pid\":1,\"tid\":%d,\"name\":\"thread_sort_index\","
                           "\"args\":{\"sort_index\":%d}}",
                     log->id, log->id);
        ForEachRecord(*log, [&](const Mark& r) {
            separate();
            std::fputs("{\"name\":", file);
            PutName(file, r.name);
            if (r.instant)
                std::fprintf(file, ",\"ph\":\"i\",\"s\":\"t\",\"pid\":1,\"tid\":%d,\"ts\":%.3f", log->id,
                             us(r.start));
            else
                std::fprintf(file, ",\"ph\":\"X\",\"pid\":1,\"tid\":%d,\"ts\":%.3f,\"dur\":%.3f", log->id,
                             us(r.start), static_cast<double>(r.end - r.start) / 1000.0);
            std::fprintf(file, ",\"args\":{\"n\":%lld,\"processor\":%d}}", static_cast<long long>(r.number),
                         r.processor);
        });
    }
    std::fputs("\n]}\n", file);
    const bool written = std::ferror(file) == 0;
    return std::fclose(file) == 0 && written;
}

}  // namespace trelvox::timeline

#endif  // TRELVOX_TIMELINE
