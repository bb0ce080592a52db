#include "platform/replacing_file.h"

#include <cerrno>

namespace trelvox {

void ReplacingFile::Write(const void* data, std::size_t size) {
    if (failed_ || size == 0) return;
    if (std::fwrite(data, 1, size, stream_) != size) {
        failed_ = true;
        if (error_ == 0) error_ = errno;
    }
}

bool ReplacingFile::Commit() {
    if (stream_ == nullptr) return false;
    done_ = true;
    if (failed_ || !Finish()) {
        NoteError();
        Abandon();
        return false;
    }
    return true;
}

ReplacingFile::~ReplacingFile() {
    if (!done_) Abandon();
}

}  // namespace trelvox
