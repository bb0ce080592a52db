// The message log: a host-owned byte buffer that a network and everything it
// builds append to. A message goes in whole or not at all, and the buffer's
// last byte is never written, so a cleared buffer stays zero-terminated.
#pragma once

#include <cstddef>
#include <cstdint>

namespace trelvox {

struct LogSink {
    char* logText = nullptr;
    int32_t logCapacity = 0;
    int32_t* logLength = nullptr;  // the owning network's running length

    // Whether a message of length characters would go in: its length is
    // below the room left.
    bool Takes(std::size_t length) const;

    // Appends the zero-terminated message when Takes its length; drops it
    // silently otherwise.
    void Append(const char* message) const;

    // Formats into a local buffer of bufferSize bytes (at most 100) and
    // appends the result. A line that does not fit its buffer is dropped.
    void AppendFormatted(std::size_t bufferSize, const char* format, ...) const
#if defined(__GNUC__)
        __attribute__((format(printf, 3, 4)))
#endif
        ;

    // Zeroes the whole buffer (nothing for a capacity of 0 or less).
    void Clear() const;
};

}  // namespace trelvox
