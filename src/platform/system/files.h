// Plain POSIX file access for the core: reading in blocks and replacing a file whole.
#pragma once

#include <sys/types.h>
#include <cstddef>
#include <string>

// A file opened for reading; closed when it goes out of scope.
class InputFile {
  public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens the regular file `path` for reading; returns 0, the system's error code (errno), or
    // NOT_A_REGULAR_FILE for a device, pipe or socket (opened without waiting for a writer).
    int Open(const std::string& path);
    // The file's size in bytes when it was opened.
    off_t Size() const { return size_; }
    // Reads up to `size` bytes: the count, 0 at the end of the file, -1 on an error (errno set).
    ssize_t Read(void* data, size_t size);
    bool IsOpen() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
    off_t size_ = 0;
};

// The error code of a path that is no regular file where one is needed (a device, a pipe, a
// socket). Outside the range of the system's codes; ErrorText knows it.
constexpr int NOT_A_REGULAR_FILE = 0x10000;

// Writes `content` to `path` so that a failed write never destroys the file that was there: into
// a new file beside it, renamed over it only when every byte reached the disk. Links are
// followed, also to a target that does not exist yet; a file this user may not write is not
// replaced. A file that keeps its owner only when written in place (another owner's, or one with
// several hard links) is written in place once the new file was written whole beside it. A
// character device or a pipe (/dev/null, a terminal) is written in place; any other file that is
// no regular file is refused. Returns 0 or the system's error code (or NOT_A_REGULAR_FILE);
// `stage` tells whether the file could not be created or not be written.
enum class WriteStage { Created, NotCreated, NotWritten };
int ReplaceFile(const std::string& path, const std::string& content, WriteStage* stage);

// Creates or truncates `path` and writes `content` into it in place: only a regular file (or none),
// never waiting on it. Returns 0, the system's error code, or NOT_A_REGULAR_FILE (a pipe, a
// device or a directory there is left alone).
int OverwriteFile(const std::string& path, const std::string& content);

// The system's text for an error code (strerror).
std::string ErrorText(int error);

// `path` as an absolute, normal one, for records that outlive the working directory; as given
// when the working directory cannot be told.
std::string AbsolutePath(const std::string& path);
