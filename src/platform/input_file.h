// A file read exactly as far as it is asked to go. The stream is
// unbuffered, so that nothing beyond the bytes asked for is taken from a
// pipe or a device, and a regular file's size is known from the start, so
// that a reader can tell at once what the file cannot hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace trelvox {

class InputFile {
public:
    // path: a narrow path, passed on to the runtime unchanged.
    explicit InputFile(const char* path);

    bool IsOpen() const { return stream_ != nullptr; }
    // The bytes a regular file holds; UINT64_MAX for anything else (a pipe,
    // a device), whose end shows only when it is reached.
    uint64_t Size() const { return size_; }
    // Fills exactly size bytes; false when the file ends before or a read
    // fails.
    bool Read(void* to, std::size_t size);
    // True when no further byte can be read and no read failed.
    bool AtEnd();

private:
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream_;
    uint64_t size_ = UINT64_MAX;
};

}  // namespace trelvox
