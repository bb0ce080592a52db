// A timeline of training, for builds configured with TRELVOX_TIMELINE=ON
// (off by default). In other builds the macros below compile to nothing:
// their arguments only appear under sizeof, never evaluated, so a variable
// named only in a mark still counts as used.
//
// Every thread records its own spans (a name, a start, an end and one
// number, such as the worker or slice, and on Linux the processor it ended
// on) and instants (a loop's start, for instance)
// into blocks of its own, with no lock; at the process's exit, when the
// environment variable TRELVOX_TIMELINE names a file, they are written there
// as Chrome trace-event JSON, which Perfetto (ui.perfetto.dev) and
// chrome://tracing open. bench/README.md shows how to make and draw one.
//
// Names must be string literals: the blocks keep only their addresses.
#pragma once

#if defined(TRELVOX_TIMELINE)

#include <cstdint>
#include <string>

namespace trelvox::timeline {

// Nanoseconds on the steady clock.
int64_t Now();
// Records on the calling thread a span from start to now, or an instant.
void Span(const char* name, int64_t start, int64_t number);
void Instant(const char* name, int64_t number);
// Names the calling thread in the timeline ("pool thread 3").
void NameThread(const char* name, int64_t number);

// Writes every thread's records so far as trace-event JSON; false when the
// file could not be written. The exit's writing calls this.
bool Write(const std::string& path);
// Drops every record so far (each thread keeps its name).
void Clear();
// Stops or resumes recording on every thread (recording from the start).
void Record(bool on);

// A span over the scope it is declared in.
class Scope {
public:
    Scope(const char* name, int64_t number) : name_(name), number_(number), start_(Now()) {}
    ~Scope() { Span(name_, start_, number_); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    const char* name_;
    int64_t number_;
    int64_t start_;
};

}  // namespace trelvox::timeline

#define TRELVOX_TIMELINE_JOIN2(a, b) a##b
#define TRELVOX_TIMELINE_JOIN(a, b) TRELVOX_TIMELINE_JOIN2(a, b)
#define TRELVOX_TIMELINE_SCOPE(name, number) \
    ::trelvox::timeline::Scope TRELVOX_TIMELINE_JOIN(timelineScope, __LINE__)(name, number)
#define TRELVOX_TIMELINE_INSTANT(name, number) ::trelvox::timeline::Instant(name, number)
#define TRELVOX_TIMELINE_THREAD(name, number) ::trelvox::timeline::NameThread(name, number)

#else

#define TRELVOX_TIMELINE_UNUSED(name, number) static_cast<void>(sizeof(name) + sizeof(number))
#define TRELVOX_TIMELINE_SCOPE(name, number) TRELVOX_TIMELINE_UNUSED(name, number)
#define TRELVOX_TIMELINE_INSTANT(name, number) TRELVOX_TIMELINE_UNUSED(name, number)
#define TRELVOX_TIMELINE_THREAD(name, number) TRELVOX_TIMELINE_UNUSED(name, number)

#endif
