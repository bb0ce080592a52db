#include "platform/replacing_file.h"

namespace trelvox {

void ReplacingFile::Write(const void* data, std::size_t size) {
    if (failed_ || size == 0) return;
    if (std::fwrite(data, 1, size, stream_) != size) failed_ = true;
}

bool ReplacingFile::Commit() {
    const bool closed = CloseStream();
    if (!closed || failed_) {
        Discard();
        return false;
    }
    if (direct_) return true;
    if (!PutInPlace()) {
        Discard();
        return false;
    }
    temporary_.clear();
    return true;
}

ReplacingFile::~ReplacingFile() {
    CloseStream();
    Discard();
}

}  // namespace trelvox
