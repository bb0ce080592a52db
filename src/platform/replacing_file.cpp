/*
 * Collects write failures until Commit, which either finishes the file or discards it.
 */
#include "platform/replacing_file.h"

namespace trelvox {

void ReplacingFile::Write(const void* data, std::size_t size) {
    if (failed_ || size == 0) return;
    if (std::fwrite(data, 1, size, stream_) != size) failed_ = true;
}

bool ReplacingFile::Commit() {
    if (stream_ == nullptr) return false;
    // Set before Finish, so the destructor does not abandon a second time.
    done_ = true;
    if (failed_ || !Finish()) {
        Abandon();
        return false;
    }
    return true;
}

ReplacingFile::~ReplacingFile() {
    if (!done_) Abandon();
}

}  // namespace trelvox
