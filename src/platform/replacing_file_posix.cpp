#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/replacing_file.h"
#include "platform/utf16.h"

namespace trelvox {

namespace {

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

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

// A new file that no one else has opened, created with the permissions a
// plain create would give it.
int CreateTemporary(const std::string& target, std::string& name) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = target + ".tmp-" + std::to_string(getpid()) + "-" +
               std::to_string(counter.fetch_add(1));
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

ReplacingFile::ReplacingFile(const char16_t* path) {
    target_ = FollowLinks(EncodeUtf8(path));
    struct stat info;
    const bool exists = stat(target_.c_str(), &info) == 0;
    int fd;
    if (exists && !S_ISREG(info.st_mode)) {
        direct_ = true;
        fd = open(target_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } else {
        fd = CreateTemporary(target_, temporary_);
        if (fd < 0) temporary_.clear();
        if (fd >= 0 && exists) fchmod(fd, info.st_mode & 07777);
    }
    if (fd < 0) return;
    stream_ = fdopen(fd, "wb");
    if (stream_ == nullptr) close(fd);
}

bool ReplacingFile::CloseStream() {
    if (stream_ == nullptr) return false;
    bool ok = std::fflush(stream_) == 0;
    if (!direct_) ok = fsync(fileno(stream_)) == 0 && ok;
    ok = std::fclose(stream_) == 0 && ok;
    stream_ = nullptr;
    return ok;
}

bool ReplacingFile::PutInPlace() {
    if (rename(temporary_.c_str(), target_.c_str()) != 0) return false;
    // Makes the rename itself durable; a folder that cannot be synced
    // still holds the complete new file.
    const int folder = open(FolderOf(target_).c_str(), O_RDONLY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return true;
}

void ReplacingFile::Discard() {
    if (!temporary_.empty()) unlink(temporary_.c_str());
    temporary_.clear();
}

}  // namespace trelvox
#endif
