#include "file_system.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include <filesystem>
#include <system_error>

#include "errors.h"
#include "platform/replacing_file.h"
#include "platform/temporary_name.h"
#include "text_encoding.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace trelvox_cli {

namespace {

#if defined(_WIN32)
constexpr char kSeparators[] = "\\/:";
#else
constexpr char kSeparators[] = "/";
#endif

// The folder that holds path: "." for a bare name.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of(kSeparators);
    if (slash == std::string::npos) return ".";
    if (slash == 0) return path.substr(0, 1);
    return path[slash] == ':' ? path.substr(0, slash + 1) : path.substr(0, slash);
}

#if defined(_WIN32)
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

std::string TemporaryBeside(const std::string& target) {
    static std::atomic<unsigned> counter{0};
#if defined(_WIN32)
    const std::uint64_t process = GetCurrentProcessId();
#else
    const std::uint64_t process = static_cast<std::uint64_t>(getpid());
#endif
    const std::size_t slash = target.find_last_of(kSeparators);
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    return target.substr(0, start) + trelvox::TemporaryName(target.substr(start), process, counter++);
}

void RemoveFile(const std::string& path) {
#if defined(_WIN32)
    _wremove(Wide(path).c_str());
#else
    std::remove(path.c_str());
#endif
}

void CheckWritable(const std::string& path, const std::string& option, bool needsFolder) {
    if (path.empty()) throw InputError(option + ": the path is empty");
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path target = fs::u8path(path);
    const fs::file_status status = fs::status(target, error);
    if (fs::is_directory(status)) throw InputError(option + ": " + path + " is a folder, not a file");
    const bool exists = fs::exists(status);
    const auto fail = [&](const std::string& what, int reason) {
        throw SystemError("cannot write " + what + ": " + std::strerror(reason));
    };
#if !defined(_WIN32)
    if (exists && access(path.c_str(), W_OK) != 0) fail(path, errno);
#endif
    // An existing file is written in place where no file can be made beside it.
    if (exists && !needsFolder) return;
    const std::string folder = FolderOf(path);
    const fs::file_status folderStatus = fs::status(fs::u8path(folder), error);
    if (!fs::exists(folderStatus)) fail(path, ENOENT);
    if (!fs::is_directory(folderStatus)) fail(path, ENOTDIR);
#if !defined(_WIN32)
    if (access(folder.c_str(), W_OK | X_OK) != 0) fail(path, errno);
#endif
}

void RefuseOverwritingInput(const std::string& output, const std::string& option, const std::string& input,
                            const std::string& what) {
    std::error_code error;
    if (std::filesystem::equivalent(std::filesystem::u8path(output), std::filesystem::u8path(input), error))
        throw InputError(option + ": " + output + " is the " + what + " file; give another name");
}

void WriteWholeFile(const std::string& path, const std::string& text) {
    const std::u16string wide = Utf8ToUtf16(path);
    trelvox::ReplacingFile file(wide.c_str());
    if (file.IsOpen()) file.Write(text.data(), text.size());
    if (!file.IsOpen() || !file.Commit())
        throw SystemError("cannot write " + path + ": " + std::strerror(file.Error() != 0 ? file.Error() : EIO));
}

FolderLock::FolderLock(const std::string& path) {
#if defined(_WIN32)
    (void)path;
#else
    folder_ = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Without the lock the saves still finish; they only may interleave.
    if (folder_ >= 0 && flock(folder_, LOCK_EX) != 0) {
        close(folder_);
        folder_ = -1;
    }
#endif
}

FolderLock::~FolderLock() {
#if !defined(_WIN32)
    if (folder_ >= 0) close(folder_);
#endif
}

bool IsTerminal(std::FILE* stream) {
#if defined(_WIN32)
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

}  // namespace trelvox_cli
