// Reads a file piece by piece and no further than asked: a device or a
// pipe that never ends, or a huge sparse file, is not read whole into
// memory before its first bytes show that it is not what was asked for.
#pragma once

#include <cstdint>
#include <string>

#include "file_system.h"

namespace trelvox_cli {

class FileReader {
public:
    // InputError "cannot open PATH: reason".
    explicit FileReader(const std::string& path);

    // Reads until the bytes hold at least size bytes or the file ends;
    // true when they hold them. InputError when a read fails.
    bool FillTo(std::uint64_t size);
    // Reads one more piece; false at the end of the file.
    bool ReadPiece();

    const std::string& bytes() const { return bytes_; }
    std::string TakeBytes() { return std::move(bytes_); }
    // The size of a regular file; of anything else, the bytes read so far.
    std::uint64_t FileSize() const;

private:
    std::string path_;
    FileHandle file_;
    std::string bytes_;
    bool ended_ = false;
    bool regular_ = false;
    std::uint64_t regularSize_ = 0;
};

}  // namespace trelvox_cli
