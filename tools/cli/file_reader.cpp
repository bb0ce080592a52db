#include "file_reader.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "errors.h"

namespace trelvox_cli {

namespace {

constexpr std::size_t kPieceBytes = 1 << 16;

}  // namespace

FileReader::FileReader(const std::string& path) : path_(path), file_(OpenFile(path, "rb")) {
    if (!file_) throw InputError("cannot open " + path + ": " + std::strerror(errno));
#if defined(_WIN32)
    struct _stat64 status;
    if (_fstat64(_fileno(file_.get()), &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG) {
#else
    struct stat status;
    if (fstat(fileno(file_.get()), &status) == 0 && S_ISREG(status.st_mode)) {
#endif
        regular_ = true;
        regularSize_ = static_cast<std::uint64_t>(status.st_size);
    }
}

bool FileReader::ReadPiece() {
    if (ended_) return false;
    const std::size_t start = bytes_.size();
    bytes_.resize(start + kPieceBytes);
    const std::size_t got = std::fread(&bytes_[start], 1, kPieceBytes, file_.get());
    bytes_.resize(start + got);
    if (got == 0) {
        if (std::ferror(file_.get())) throw InputError("cannot read " + path_ + ": " + std::strerror(errno));
        ended_ = true;
    }
    return got > 0;
}

bool FileReader::FillTo(std::uint64_t size) {
    while (bytes_.size() < size)
        if (!ReadPiece()) return false;
    return true;
}

std::uint64_t FileReader::FileSize() const {
    return regular_ && regularSize_ > bytes_.size() ? regularSize_ : bytes_.size();
}

}  // namespace trelvox_cli
