// Output of a whole file that either replaces the old one completely or
// leaves it as it was. A regular target (or one reached through symbolic
// links) is written to a temporary file beside it, flushed to disk and put
// in its place only when every byte was written; on Linux the temporary
// file has no name until then (where the file system allows it), so that
// a process killed during the save leaves nothing behind. Named temporary
// files that a killed process left are removed by a later save of the same
// target.
//
// The save goes only where a plain write could go: an existing file the
// caller may not write is refused and left untouched. Where no temporary
// file can be made beside a writable target (a folder the caller may not
// write), the target is written in place, and a failure then loses the old
// file as a plain write would. A target that is not a regular file, such
// as a device or a pipe, is written directly.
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
    // The errno value of the first step that failed (0 while none has), so
    // that a caller can give the system's reason.
    int Error() const { return error_; }

private:
    enum class Mode {
        kDirect,   // a device or a pipe, written as it is
        kInPlace,  // the target itself, truncated
        kNamed,    // a temporary file with a name beside the target
        kUnnamed,  // a temporary file without a name in the target's folder
    };
    // Flushes the written bytes to disk, closes the stream and puts the file
    // in place; false when any step failed.
    bool Finish();
    // Closes what is still open and removes what a failed save made.
    void Abandon();
    void RemoveStaleTemporaries();
    // Remembers the reason of the first failure: errno, or on Windows the
    // system's last error as the errno value closest to it.
    void NoteError();

    std::FILE* stream_ = nullptr;
    bool failed_ = false;
    int error_ = 0;
    bool done_ = false;
    Mode mode_ = Mode::kDirect;
#if defined(_WIN32)
    using NativePath = std::wstring;
#else
    using NativePath = std::string;
    int folder_ = -1;  // the target's folder, which every name below is in
#endif
    NativePath target_;
    NativePath name_;       // the target's name in its folder
    NativePath temporary_;  // the temporary file's name, while it has one
};

#if defined(TRELVOX_TEST_HOOKS)
// Test builds only: false makes every save use a named temporary file, as
// on a file system without unnamed ones.
namespace testing {
inline bool unnamedTemporaries = true;
}
#endif

}  // namespace trelvox
