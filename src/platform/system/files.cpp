#include "platform/system/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

InputFile::~InputFile() {
    if (fd_ >= 0) ::close(fd_);
}

int InputFile::Open(const std::string& path) {
    if (fd_ >= 0) ::close(fd_);
    // Without waiting: a pipe opened for reading would otherwise wait for a writer.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd_ < 0) return errno;
    struct stat st;
    int error = 0;
    if (::fstat(fd_, &st) != 0)
        error = errno;
    else if (S_ISDIR(st.st_mode))
        error = EISDIR;
    else if (!S_ISREG(st.st_mode))
        error = NOT_A_REGULAR_FILE;
    if (error != 0) {
        ::close(fd_);
        fd_ = -1;
        return error;
    }
    size_ = st.st_size;
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    return 0;
}

ssize_t InputFile::Read(void* data, size_t size) {
    for (;;) {
        ssize_t n = ::read(fd_, data, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}

namespace {

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

int OverwriteFile(const std::string& path, const std::string& content) {
    // Something that is no file in its place (a pipe, a device, a directory) is not written; the
    // open does not wait (for a pipe's reader), and the file is cut to nothing only once it is
    // known to be a regular file.
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return NOT_A_REGULAR_FILE;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) return errno;
    int error = 0;
    if (::fstat(fd, &st) != 0)
        error = errno;
    else if (!S_ISREG(st.st_mode))
        error = NOT_A_REGULAR_FILE;
    else if (::ftruncate(fd, 0) != 0)
        error = errno;
    if (error == 0) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        if (!WriteAll(fd, content.data(), content.size())) error = errno;
    }
    if (::close(fd) != 0 && error == 0) error = errno;
    return error;
}

namespace {

// `path` with every symbolic link on its last component followed, also to a target that does
// not exist yet: the file a write to `path` reaches. Links that lead round in a circle (or on for
// longer than the system follows them) reach no file: empty then.
std::string FollowLinks(std::string path) {
    for (int hops = 0; hops <= 40; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) return path;
        target.resize(static_cast<size_t>(n));
        if (target.empty() || target[0] != '/') {
            size_t slash = path.rfind('/');
            target =
                (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + target;
        }
        path = target;
    }
    return {};
}

int WriteAndSync(int fd, const std::string& content) {
    if (!WriteAll(fd, content.data(), content.size())) return errno;
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) return errno;  // devices cannot
    return 0;
}

// Writes into the file itself: a device or pipe, or a file that must keep its owner or links.
// `opened` tells whether the file could be opened at all.
int WriteInPlace(const std::string& path, const std::string& content, bool truncate,
                 bool* opened = nullptr) {
    int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY | (truncate ? O_TRUNC : 0);
    int fd = ::open(path.c_str(), flags | O_NONBLOCK);  // a pipe without a reader fails at once
    if (opened) *opened = fd >= 0;
    if (fd < 0) return errno;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    int error = WriteAndSync(fd, content);
    if (::close(fd) != 0 && error == 0) error = errno;
    return error;
}

}  // namespace

int ReplaceFile(const std::string& requested, const std::string& content, WriteStage* stage) {
    *stage = WriteStage::NotCreated;
    struct stat target;
    const bool exists = ::stat(requested.c_str(), &target) == 0;
    if (exists && S_ISDIR(target.st_mode)) return EISDIR;
    if (exists && !S_ISREG(target.st_mode)) {
        if (!S_ISCHR(target.st_mode) && !S_ISFIFO(target.st_mode)) return NOT_A_REGULAR_FILE;
        bool opened = false;
        int error = WriteInPlace(requested, content, false, &opened);
        *stage = error == 0 ? WriteStage::Created
                 : opened   ? WriteStage::NotWritten
                            : WriteStage::NotCreated;
        return error;
    }
    // Links are followed: the file they lead to is the one replaced, and they stay; links in a
    // circle lead to no file, and the link is not replaced by one.
    std::string path = FollowLinks(requested);
    if (path.empty()) return ELOOP;
    if (exists) {
        if (char* real = ::realpath(requested.c_str(), nullptr)) {
            path = real;
            std::free(real);
        }
    }
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty()) return EISDIR;
    // A file this user may not write is not replaced behind its back (asked with the rights the
    // program runs with, as the write itself would be).
    if (exists && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return errno;

    // The new file is written under a name of its own beside the old one and takes its place at
    // the end; for a name so long that the extra characters do not fit, a short one.
    std::string temp = dir + "." + base + ".XXXXXX";
    const long nameMax = ::pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
    if (base.size() + 8 > static_cast<size_t>(nameMax > 0 ? nameMax : 255))
        temp = dir + ".ktprog.XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return errno;
    // The new file takes the mode and owner of the one it replaces, or the usual mode of a new
    // file. One whose owner cannot be kept, or that has other names, is written in place.
    bool inPlace = false;
    if (exists) {
        ::fchmod(fd, target.st_mode & 07777);
        inPlace = target.st_nlink > 1 ||
                  ((target.st_uid != ::geteuid() || target.st_gid != ::getegid()) &&
                   ::fchown(fd, target.st_uid, target.st_gid) != 0);
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }

    *stage = WriteStage::NotWritten;
    int error = WriteAndSync(fd, content);
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && inPlace) error = WriteInPlace(path, content, true);
    if (error == 0 && !inPlace && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0 || inPlace) ::unlink(temp.c_str());
    if (error != 0) return error;
    *stage = WriteStage::Created;
    return 0;
}

std::string ErrorText(int error) {
    if (error == NOT_A_REGULAR_FILE) return "not a regular file";
    char text[256];
    return ::strerror_r(error, text, sizeof text);  // the GNU form: safe from any thread
}

std::string AbsolutePath(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}
