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

    // Opens `path` for reading; returns 0 or the system's error code (errno).
    int Open(const std::string& path);
    // Reads up to `size` bytes: the count, 0 at the end of the file, -1 on an error (errno set).
    ssize_t Read(void* data, size_t size);
    bool IsOpen() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// Writes `content` to a new file beside `path` and renames it over `path` only when every byte
// reached the disk, so a failed write never destroys the file that was there. A link is
// followed, and a file this user may not write is not replaced. Returns 0 or the
// system's error code; `stage` tells whether the file could not be created or not be written.
enum class WriteStage { Created, NotCreated, NotWritten };
int ReplaceFile(const std::string& path, const std::string& content, WriteStage* stage);

// Creates or truncates `path` and writes `content` into it in place. Returns 0 or the system's
// error code.
int OverwriteFile(const std::string& path, const std::string& content);

// The system's text for an error code (strerror).
std::string ErrorText(int error);
