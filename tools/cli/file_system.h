// Files by UTF-8 path on both platforms (wide calls on Windows): reading
// them whole, and writing them whole with the library's own replacing
// output, which keeps an existing file until its replacement is complete.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace trelvox_cli {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

FileHandle OpenFile(const std::string& path, const char* mode);

// The whole file; InputError naming the file when it cannot be read.
std::string ReadWholeFile(const std::string& path);

bool FileExists(const std::string& path);

// A name beside the target, in the form whose leftovers a later save of
// the target removes once the process that made it has ended.
std::string TemporaryBeside(const std::string& target);

void RemoveFile(const std::string& path);

// Checks before any work that path can take the output: not empty, not a
// folder (InputError naming the option), an existing file or device the
// caller may write, and, where a file is to be made (always when
// needsFolder), a folder that exists and may be written (SystemError with
// the system's reason).
void CheckWritable(const std::string& path, const std::string& option, bool needsFolder);

// InputError "OPTION: OUTPUT is the WHAT file; give another name" when the
// output names the file that input names (by a link or another spelling
// too), which writing it would replace; nothing when either is missing.
void RefuseOverwritingInput(const std::string& output, const std::string& option, const std::string& input,
                            const std::string& what);

// Writes the whole text so that a regular file is replaced only once the
// new one is complete, keeping its permissions and owner and any symbolic
// link on the way; a device or a pipe is written directly. SystemError
// naming the path and the system's reason when any step fails, with the
// old file untouched.
void WriteWholeFile(const std::string& path, const std::string& text);

// Holds an exclusive lock on the folder of path, so that saves into it by
// several runs at once take turns (where the system has such locks).
class FolderLock {
public:
    explicit FolderLock(const std::string& path);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int folder_ = -1;
};

bool IsTerminal(std::FILE* stream);

}  // namespace trelvox_cli
