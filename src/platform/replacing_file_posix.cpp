#if !defined(_WIN32)
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/replacing_file.h"
#include "platform/temporary_name.h"
#include "platform/utf16.h"

namespace trelvox {

namespace {

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Follows symbolic links so that the rename replaces the file a link points
// to and keeps the link itself.
std::string FollowLinks(std::string path) {
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info;
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
        std::string link(static_cast<std::size_t>(info.st_size) + 256, '\0');
        const ssize_t length = readlink(path.c_str(), &link[0], link.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= link.size()) break;
        link.resize(static_cast<std::size_t>(length));
        path = link[0] == '/' ? link : FolderOf(path) + "/" + link;
    }
    return path;
}

// The folder, opened only as a place for the names in it: no permission
// to read it is needed.
int OpenFolder(const std::string& folder) {
#if defined(O_PATH)
    return open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
    return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
}

std::atomic<unsigned> temporaryCount{0};

// The path through which an unnamed file open as fd can be given a name.
std::string LinkSource(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool UnnamedTemporariesAllowed() {
#if defined(TRELVOX_TEST_HOOKS)
    return testing::unnamedTemporaries;
#else
    return true;
#endif
}

// A file without a name in folder, or -1 where the file system has none
// or it could not be linked in later.
int CreateUnnamed(int folder) {
#if defined(O_TMPFILE)
    if (!UnnamedTemporariesAllowed()) return -1;
    const int fd = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0 && access(LinkSource(fd).c_str(), F_OK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
#else
    (void)folder;
    return -1;
#endif
}

// A new file beside the target that no one else has opened, created with
// the permissions a plain create would give it.
int CreateNamed(int folder, const std::string& target, std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = TemporaryName(target, static_cast<uint64_t>(getpid()), temporaryCount++);
        const int fd = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    name.clear();
    return -1;
}

// Gives the unnamed file open as fd a name in folder: the target's own
// where there is no target yet, else a temporary one (returned in
// temporary) for the rename to put in place.
bool LinkUnnamed(int fd, int folder, const std::string& target, std::string& temporary) {
    const std::string source = LinkSource(fd);
    if (linkat(AT_FDCWD, source.c_str(), folder, target.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    for (int attempt = 0; attempt < 100 && errno == EEXIST; ++attempt) {
        temporary = TemporaryName(target, static_cast<uint64_t>(getpid()), temporaryCount++);
        if (linkat(AT_FDCWD, source.c_str(), folder, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;
    }
    temporary.clear();
    return false;
}

// The new file takes the old one's owner, where the caller may give it,
// and its permissions.
void KeepOwnerAndMode(int fd, const struct stat& old) {
    const int ownerKept = fchown(fd, old.st_uid, old.st_gid);
    (void)ownerKept;  // only a privileged caller may give a file away
    fchmod(fd, old.st_mode & 07777);
}

// A process that no longer runs; one that runs under another user counts
// as running.
bool IsGone(uint64_t process) {
    const pid_t pid = static_cast<pid_t>(process);
    return static_cast<uint64_t>(pid) == process && pid > 0 && pid != getpid() &&
           kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

ReplacingFile::ReplacingFile(const char16_t* path) {
    target_ = FollowLinks(EncodeUtf8(path));
    struct stat info;
    const bool exists = stat(target_.c_str(), &info) == 0;
    int fd = -1;
    if (exists && !S_ISREG(info.st_mode)) {
        fd = open(target_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } else {
        // A file the caller may not write is not replaced either.
        const int own = exists ? open(target_.c_str(), O_WRONLY | O_CLOEXEC) : -1;
        if (exists && own < 0) {
            NoteError();
            return;
        }
        name_ = NameOf(target_);
        folder_ = OpenFolder(FolderOf(target_));
        if (folder_ < 0) NoteError();
        if (folder_ >= 0) {
            RemoveStaleTemporaries();
            mode_ = Mode::kUnnamed;
            fd = CreateUnnamed(folder_);
            if (fd < 0) {
                mode_ = Mode::kNamed;
                fd = CreateNamed(folder_, name_, temporary_);
                if (fd < 0) NoteError();
            }
        }
        if (fd >= 0) {
            if (exists) KeepOwnerAndMode(fd, info);
            if (own >= 0) close(own);
        } else if (own >= 0) {
            // No temporary file beside a writable target: write it in place.
            mode_ = Mode::kInPlace;
            fd = own;
            error_ = 0;
            if (ftruncate(fd, 0) != 0) {
                NoteError();
                close(fd);
                fd = -1;
            }
        }
    }
    if (fd < 0) {
        NoteError();
        return;
    }
    stream_ = fdopen(fd, "wb");
    if (stream_ == nullptr) {
        NoteError();
        close(fd);
    }
}

void ReplacingFile::NoteError() {
    if (error_ == 0) error_ = errno;
}

bool ReplacingFile::Finish() {
    const int fd = fileno(stream_);
    bool ok = std::fflush(stream_) == 0;
    // A device or a pipe cannot be synced, and need not be.
    if (mode_ != Mode::kDirect) ok = ok && fsync(fd) == 0;
    if (ok && mode_ == Mode::kUnnamed) ok = LinkUnnamed(fd, folder_, name_, temporary_);
    if (!ok) NoteError();
    ok = std::fclose(stream_) == 0 && ok;
    stream_ = nullptr;
    if (ok && !temporary_.empty())
        ok = renameat(folder_, temporary_.c_str(), folder_, name_.c_str()) == 0;
    if (!ok) {
        NoteError();
        return false;
    }
    temporary_.clear();
    if (mode_ == Mode::kNamed || mode_ == Mode::kUnnamed) {
        // Makes the new name itself durable; a folder that cannot be synced
        // still holds the complete new file.
        const int folder = openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            fsync(folder);
            close(folder);
        }
    }
    close(folder_);
    folder_ = -1;
    return true;
}

void ReplacingFile::Abandon() {
    if (stream_ != nullptr) std::fclose(stream_);
    stream_ = nullptr;
    if (!temporary_.empty()) unlinkat(folder_, temporary_.c_str(), 0);
    temporary_.clear();
    if (folder_ >= 0) close(folder_);
    folder_ = -1;
}

// Temporary files of this target whose process is gone: a save killed
// before it could finish or remove them.
void ReplacingFile::RemoveStaleTemporaries() {
    const int listing = openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* folder = fdopendir(listing);
    if (folder == nullptr) {
        close(listing);
        return;
    }
    while (const dirent* entry = readdir(folder)) {
        uint64_t process;
        if (IsTemporaryOf(std::string(entry->d_name), name_, process) && IsGone(process))
            unlinkat(folder_, entry->d_name, 0);
    }
    closedir(folder);
}

}  // namespace trelvox
#endif
