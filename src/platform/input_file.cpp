/*
 * Reads exact byte counts from a C stream that closes with its owner. Read and AtEnd use the
 * stream without testing it, so IsOpen must hold first.
 */
#include "platform/input_file.h"

#include <sys/stat.h>
#include <sys/types.h>

namespace trelvox {

namespace {

// The size of the regular file open as stream, or UINT64_MAX.
uint64_t RegularFileSize(std::FILE* stream) {
#if defined(_WIN32)
    struct _stati64 info;
    if (_fstati64(_fileno(stream), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG)
        return UINT64_MAX;
#else
    struct stat info;
    if (fstat(fileno(stream), &info) != 0 || !S_ISREG(info.st_mode)) return UINT64_MAX;
#endif
    return static_cast<uint64_t>(info.st_size);
}

}  // namespace

InputFile::InputFile(const char* path) : stream_(std::fopen(path, "rb"), std::fclose) {
    if (!stream_) return;

    // Must come before any other operation on the stream.
    std::setvbuf(stream_.get(), nullptr, _IONBF, 0);
    size_ = RegularFileSize(stream_.get());
}

bool InputFile::Read(void* to, std::size_t size) {
    return std::fread(to, 1, size, stream_.get()) == size;
}

bool InputFile::AtEnd() {
    unsigned char extra;
    // Zero bytes can mean the end or an error, which ferror tells apart. A byte that is found is
    // consumed.
    return std::fread(&extra, 1, 1, stream_.get()) == 0 && std::ferror(stream_.get()) == 0;
}

}  // namespace trelvox
