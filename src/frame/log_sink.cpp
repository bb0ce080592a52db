/*
 * Appends messages at a running length reached through a pointer, so copies of a sink continue one
 * another's text. Formatted lines are built locally, then take the same all-or-nothing path as
 * plain ones.
 */
#include "frame/log_sink.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace trelvox {

namespace {
constexpr std::size_t kLargestLine = 100;
}

bool LogSink::Takes(std::size_t length) const {
    if (logLength == nullptr) return false;
    // With capacity 10 and length 6 the room is 4: three characters fit, four do not.
    const int64_t room = int64_t{logCapacity} - *logLength;
    return room > 0 && static_cast<int64_t>(length) < room;
}

void LogSink::Append(const char* message) const {
    const std::size_t n = std::strlen(message);
    if (!Takes(n)) return;
    std::memcpy(logText + *logLength, message, n);
    *logLength += static_cast<int32_t>(n);
}

void LogSink::AppendFormatted(std::size_t bufferSize, const char* format,
                              ...) const {
    char line[kLargestLine] = {};
    if (bufferSize > sizeof line) bufferSize = sizeof line;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, bufferSize, format, args);
    va_end(args);
    // vsnprintf returns the untruncated length, so this catches cut-off lines.
    if (n < 0 || static_cast<std::size_t>(n) >= bufferSize) return;
    Append(line);
}

void LogSink::Clear() const {
    // The running length stays unchanged.
    if (logCapacity > 0) std::memset(logText, 0, static_cast<std::size_t>(logCapacity));
}

}  // namespace trelvox
