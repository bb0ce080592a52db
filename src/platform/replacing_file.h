// Output of a whole file that either replaces the old one completely or
// leaves it as it was. A regular target (or one reached through symbolic
// links) is written to a temporary file beside it, flushed to disk and
// renamed over it only when every byte was written. A target that is not a
// regular file, such as a device or a pipe, is written directly.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace trelvox {

class ReplacingFile {
public:
    // path: zero-terminated UTF-16, opened under the name the host meant.
    explicit ReplacingFile(const char16_t* path);
    ~ReplacingFile();  // discards the temporary file unless committed
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    bool IsOpen() const { return stream_ != nullptr; }
    // A failed write is remembered and makes Commit fail.
    void Write(const void* data, std::size_t size);
    // Flushes, closes and puts the file in place; false when any step failed.
    bool Commit();

private:
    bool CloseStream();
    bool PutInPlace();
    void Discard();

    std::FILE* stream_ = nullptr;
    bool failed_ = false;
    bool direct_ = false;  // written in place: a device or a pipe
#if defined(_WIN32)
    using NativePath = std::wstring;
#else
    using NativePath = std::string;
#endif
    NativePath target_;
    NativePath temporary_;
};

}  // namespace trelvox
