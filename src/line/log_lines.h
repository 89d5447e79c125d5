// A log read line by line in memory of a fixed size, whatever the file holds: a line longer than
// any record (LOG_LINE_LIMIT) is passed over to its end without being kept, and said to be too
// long, so that one line of hundreds of megabytes costs no more memory than a record.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class InputFile;

namespace line {

class LogLines {
  public:
    LogLines();
    ~LogLines();
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    // Opens the regular file `path`: 0, the system's error code, or NOT_A_REGULAR_FILE.
    int Open(const std::string& path);
    // Moves to the next line: false at the end of the file or when it cannot be read (Error()).
    // A last line without its end is a line.
    bool Next();
    // The line without its end; empty for a line that was too long. LOG_LINE_PADDING bytes after
    // it may be read (LogReader::ReadPadded).
    std::string_view Text() const { return text_; }
    bool TooLong() const { return tooLong_; }
    // 1 for the first line.
    long Number() const { return number_; }
    // The system's error code of a read that failed; 0 when none did.
    int Error() const { return error_; }

  private:
    // Reads more of the file after what the buffer holds: false at the end or on an error.
    bool Fill();

    std::unique_ptr<InputFile> file_;
    std::vector<char> buffer_;
    size_t begin_ = 0, end_ = 0;  // what is still to be read in the buffer
    bool ended_ = false;
    std::string_view text_;
    bool tooLong_ = false;
    long number_ = 0;
    int error_ = 0;
};

}  // namespace line
