// The log of a production run: one JSON line per record, appended, each on the disk before the
// next chip starts. A log is never torn: each record goes out in one write, a write that fails is
// taken back (the file cut to its last whole line), and a line a crash left unfinished is ended
// before the first new record.
#pragma once

#include <string>

namespace line {

class LogFile {
  public:
    LogFile() = default;
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Opens (or creates) a regular file for appending: 0 or the system's error code
    // (NOT_A_REGULAR_FILE for anything else). `ended` says whether an unfinished last line had
    // to be ended.
    int Open(const std::string& path, bool& ended);
    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }
    // Appends the record as one line and waits until it is on the disk: 0 or the system's error
    // code, and then the file is as it was before.
    int Append(const std::string& record) { return Write(record + "\n"); }

  private:
    int Write(const std::string& whole);

    int fd_ = -1;
    std::string path_;
};

}  // namespace line
