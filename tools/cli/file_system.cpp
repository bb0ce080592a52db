/*
 * Wraps the C file calls so that the same UTF-8 path works on Windows and POSIX, and builds
 * whole-file reading and replacing on top of them. Reading reports failure as InputError, writing
 * as SystemError. WriteFileAtomically ties the helpers together: a temporary name, a complete
 * write, a close, then the rename.
 */
#include "file_system.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "errors.h"
#include "text_encoding.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace trelvox_cli {

namespace {

#if defined(_WIN32)
// On Windows wchar_t is 16 bits wide, so each UTF-16 unit copies across unchanged.
std::wstring Wide(const std::string& path) {
    const std::u16string units = Utf8ToUtf16(path);
    return std::wstring(units.begin(), units.end());
}
#endif

}  // namespace

FileHandle OpenFile(const std::string& path, const char* mode) {
#if defined(_WIN32)
    const std::wstring wideMode(mode, mode + std::strlen(mode));
    return FileHandle(_wfopen(Wide(path).c_str(), wideMode.c_str()));
#else
    return FileHandle(std::fopen(path.c_str(), mode));
#endif
}

std::string ReadWholeFile(const std::string& path) {
    FileHandle file = OpenFile(path, "rb");
    if (!file) throw InputError("cannot open " + path + ": " + std::strerror(errno));
    std::string bytes;
    char chunk[1 << 16];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) bytes.append(chunk, got);
    // fread returns 0 both at the end of the file and on an error; only ferror tells them apart.
    if (std::ferror(file.get())) throw InputError("cannot read " + path + ": " + std::strerror(errno));
    return bytes;
}

bool FileExists(const std::string& path) { return OpenFile(path, "rb") != nullptr; }

// The process id separates concurrent runs and the counter separates calls within one run: "m.txt"
// in process 42 gives "m.txt.tmp-42-0", then "m.txt.tmp-42-1". Staying in the target's directory
// keeps the later rename on one file system.
std::string TemporaryBeside(const std::string& target) {
    static std::atomic<unsigned> counter{0};
#if defined(_WIN32)
    const unsigned long process = GetCurrentProcessId();
#else
    const long process = static_cast<long>(getpid());
#endif
    return target + ".tmp-" + std::to_string(process) + "-" + std::to_string(counter++);
}

bool RenameReplacing(const std::string& from, const std::string& to) {
#if defined(_WIN32)
    return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

void RemoveFile(const std::string& path) {
#if defined(_WIN32)
    _wremove(Wide(path).c_str());
#else
    std::remove(path.c_str());
#endif
}

void WriteFileAtomically(const std::string& path, const std::string& text) {
    const std::string temporary = TemporaryBeside(path);
    FileHandle file = OpenFile(temporary, "wb");
    if (!file) throw SystemError("cannot create " + temporary + ": " + std::strerror(errno));
    const bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    // Buffered bytes may reach the disk only here, so a full disk can show up as a failed close.
    // release() gives up ownership first, or FileCloser would close the file a second time.
    const bool closed = std::fclose(file.release()) == 0;
    if (!written || !closed || !RenameReplacing(temporary, path)) {
        // Copied before RemoveFile, which may overwrite errno.
        const std::string reason = std::strerror(errno);
        RemoveFile(temporary);
        throw SystemError("cannot write " + path + ": " + reason);
    }
}

bool IsTerminal(std::FILE* stream) {
#if defined(_WIN32)
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

}  // namespace trelvox_cli
