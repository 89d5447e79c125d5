#include "platform/system/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

InputFile::~InputFile() {
    if (fd_ >= 0) ::close(fd_);
}

int InputFile::Open(const std::string& path) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return errno;
    struct stat st;
    if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        return EISDIR;
    }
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
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    int error = WriteAll(fd, content.data(), content.size()) ? 0 : errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    return error;
}

int ReplaceFile(const std::string& requested, const std::string& content, WriteStage* stage) {
    *stage = WriteStage::NotCreated;
    // A link is followed: the file it names is the one replaced, and the link stays.
    std::string path = requested;
    if (char* real = ::realpath(requested.c_str(), nullptr)) {
        path = real;
        std::free(real);
    }
    // A file this user may not write is not replaced behind its back.
    if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0) return errno;
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    struct stat target;
    if (base.empty() || (::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)))
        return EISDIR;
    std::string temp = dir + "." + base + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return errno;

    // The new file takes the mode of the one it replaces, or the usual mode of a new file.
    mode_t mode;
    if (::stat(path.c_str(), &target) == 0) {
        mode = target.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);

    *stage = WriteStage::NotWritten;
    int error = 0;
    if (!WriteAll(fd, content.data(), content.size()) || ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        return error;
    }
    *stage = WriteStage::Created;
    return 0;
}

std::string ErrorText(int error) {
    char text[256];
    return ::strerror_r(error, text, sizeof text);  // the GNU form: safe from any thread
}
