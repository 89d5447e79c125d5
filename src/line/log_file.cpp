#include "line/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/system/files.h"

namespace line {

LogFile::~LogFile() {
    if (fd_ >= 0) ::close(fd_);
}

int LogFile::Open(const std::string& path, bool& ended) {
    ended = false;
    path_ = path;
    bool existed = ::access(path.c_str(), F_OK) == 0;
    fd_ = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd_ < 0) return errno;
    struct stat st;
    if (::fstat(fd_, &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return NOT_A_REGULAR_FILE;
    if (st.st_size > 0) {
        char last = '\n';
        if (::pread(fd_, &last, 1, st.st_size - 1) != 1) return errno ? errno : EIO;
        if (last != '\n') {
            if (int error = Write("\n")) return error;
            ended = true;
        }
    }
    // A new file's name is on the disk too, or a power cut could lose the whole log.
    if (!existed) {
        std::filesystem::path parent = std::filesystem::absolute(path).parent_path();
        int dir = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    return 0;
}

int LogFile::Write(const std::string& whole) {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return errno;
    ssize_t n;
    do {
        n = ::write(fd_, whole.data(), whole.size());
    } while (n < 0 && errno == EINTR);
    int error = n < 0 ? errno : static_cast<size_t>(n) < whole.size() ? ENOSPC : 0;
    if (error == 0 && ::fsync(fd_) != 0) error = errno;
    if (error != 0) {
        // What went out of a record that did not go out whole is taken back.
        if (::ftruncate(fd_, st.st_size) == 0) ::fsync(fd_);
    }
    return error;
}

}  // namespace line
