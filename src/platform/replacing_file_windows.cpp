#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cerrno>

#include "platform/replacing_file.h"
#include "platform/temporary_name.h"

namespace trelvox {

namespace {

// The file a symbolic link or junction leads to, so that the rename keeps
// the link; any other path as it is.
std::wstring FollowLinks(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return path;
    HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return path;
    std::wstring resolved(32768, L'\0');
    const DWORD length = GetFinalPathNameByHandleW(file, &resolved[0],
                                                   static_cast<DWORD>(resolved.size()), 0);
    CloseHandle(file);
    if (length == 0 || length >= resolved.size()) return path;
    resolved.resize(length);
    return resolved;
}

// The absolute form of path, extended ("\\?\") so that a name beside a
// target near the plain form's length limit still fits.
std::wstring FullPath(const std::wstring& path) {
    std::wstring full(GetFullPathNameW(path.c_str(), 0, nullptr, nullptr), L'\0');
    const DWORD length = full.empty() ? 0
                                      : GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()),
                                                         &full[0], nullptr);
    if (length == 0 || length >= full.size()) return path;
    full.resize(length);
    if (full.compare(0, 4, L"\\\\?\\") == 0 || full.compare(0, 4, L"\\\\.\\") == 0) return full;
    if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// True when the path names something other than a disk file: a device
// such as NUL, or a pipe.
bool IsDevice(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool device = GetFileType(file) != FILE_TYPE_DISK;
    CloseHandle(file);
    return device;
}

// Everything up to and including the last separator ("" for a bare name).
std::wstring FolderOf(const std::wstring& path) {
    const std::size_t end = path.find_last_of(L"\\/:");
    return end == std::wstring::npos ? std::wstring() : path.substr(0, end + 1);
}

// True when the caller could open the existing file for writing: neither
// its read-only attribute nor its access list nor another process's open
// handle stands in the way.
bool IsWritable(const std::wstring& path, DWORD attributes) {
    if ((attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) return false;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

std::atomic<unsigned> temporaryCount{0};

HANDLE CreateTemporary(const std::wstring& folder, const std::wstring& target,
                       std::wstring& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = folder + TemporaryName(target, GetCurrentProcessId(), temporaryCount++);
        HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
            return file;
    }
    return INVALID_HANDLE_VALUE;
}

// A process that no longer runs; one the caller may not look at counts as
// running.
bool IsGone(uint64_t process) {
    if (process > MAXDWORD || process == GetCurrentProcessId()) return false;
    HANDLE handle = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(process));
    if (handle == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
    const bool gone = WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
    CloseHandle(handle);
    return gone;
}

}  // namespace

ReplacingFile::ReplacingFile(const char16_t* path) {
    target_ = FullPath(FollowLinks(reinterpret_cast<const wchar_t*>(path)));
    HANDLE file;
    if (IsDevice(target_)) {
        file = CreateFileW(target_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    } else {
        const DWORD attributes = GetFileAttributesW(target_.c_str());
        const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
        // A file the caller may not write is not replaced either.
        if (exists && !IsWritable(target_, attributes)) {
            error_ = EACCES;
            return;
        }
        const std::wstring folder = FolderOf(target_);
        name_ = target_.substr(folder.size());
        RemoveStaleTemporaries();
        mode_ = Mode::kNamed;
        file = CreateTemporary(folder, name_, temporary_);
        if (file == INVALID_HANDLE_VALUE) {
            temporary_.clear();
            if (!exists) return;
            mode_ = Mode::kInPlace;
            file = CreateFileW(target_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        }
    }
    if (file == INVALID_HANDLE_VALUE) {
        NoteError();
        return;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY | _O_WRONLY);
    if (fd < 0) {
        error_ = EMFILE;
        CloseHandle(file);
        return;
    }
    stream_ = _fdopen(fd, "wb");
    if (stream_ == nullptr) {
        error_ = EMFILE;
        _close(fd);
    }
}

void ReplacingFile::NoteError() {
    if (error_ != 0) return;
    switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME: error_ = ENOENT; break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: error_ = EACCES; break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: error_ = ENOSPC; break;
        case ERROR_WRITE_PROTECT: error_ = EROFS; break;
        default: error_ = errno != 0 ? errno : EIO;
    }
}

bool ReplacingFile::Finish() {
    bool ok = std::fflush(stream_) == 0;
    if (mode_ != Mode::kDirect) {
        const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream_)));
        ok = ok && FlushFileBuffers(file) != 0;
    }
    if (!ok) NoteError();
    ok = std::fclose(stream_) == 0 && ok;
    stream_ = nullptr;
    if (!ok || mode_ != Mode::kNamed) return ok;
    // Replacing keeps the old file's attributes and access list; a new
    // target takes the folder's.
    const bool replaced =
        GetFileAttributesW(target_.c_str()) != INVALID_FILE_ATTRIBUTES
            ? ReplaceFileW(target_.c_str(), temporary_.c_str(), nullptr,
                           REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0
            : MoveFileExW(temporary_.c_str(), target_.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (replaced) temporary_.clear();
    else NoteError();
    return replaced;
}

void ReplacingFile::Abandon() {
    if (stream_ != nullptr) std::fclose(stream_);
    stream_ = nullptr;
    if (!temporary_.empty()) DeleteFileW(temporary_.c_str());
    temporary_.clear();
}

// Temporary files of this target whose process is gone: a save killed
// before it could finish or remove them.
void ReplacingFile::RemoveStaleTemporaries() {
    const std::wstring folder = FolderOf(target_);
    WIN32_FIND_DATAW entry;
    HANDLE listing = FindFirstFileW((folder + L"*").c_str(), &entry);
    if (listing == INVALID_HANDLE_VALUE) return;
    do {
        uint64_t process;
        if (IsTemporaryOf(std::wstring(entry.cFileName), name_, process) && IsGone(process))
            DeleteFileW((folder + entry.cFileName).c_str());
    } while (FindNextFileW(listing, &entry));
    FindClose(listing);
}

}  // namespace trelvox
#endif
