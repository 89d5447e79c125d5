#include "line/log_lines.h"

#include <cerrno>
#include <cstring>

#include "line/log_reader.h"
#include "platform/system/files.h"

namespace line {

namespace {

// What one read asks for at least.
constexpr size_t CHUNK = size_t{256} << 10;

}  // namespace

LogLines::LogLines() : file_(std::make_unique<InputFile>()) {}
LogLines::~LogLines() = default;

int LogLines::Open(const std::string& path) {
    if (int error = file_->Open(path)) return error;
    // A whole line of the longest length, room to read more after it, and past that the bytes a
    // reader may read after a line, never filled.
    buffer_.resize(LOG_LINE_LIMIT + 1 + CHUNK + LOG_LINE_PADDING);
    return 0;
}

bool LogLines::Fill() {
    if (ended_ || error_) return false;
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    const ssize_t n = file_->Read(buffer_.data() + end_, buffer_.size() - LOG_LINE_PADDING - end_);
    if (n < 0) {
        error_ = errno ? errno : EIO;
        return false;
    }
    if (n == 0) {
        ended_ = true;
        return false;
    }
    end_ += static_cast<size_t>(n);
    return true;
}

bool LogLines::Next() {
    text_ = {};
    tooLong_ = false;
    size_t searched = begin_;  // what was searched for the line's end already
    for (;;) {
        const char* data = buffer_.data();
        if (const void* found = std::memchr(data + searched, '\n', end_ - searched)) {
            const size_t at = static_cast<size_t>(static_cast<const char*>(found) - data);
            if (at - begin_ > LOG_LINE_LIMIT)
                tooLong_ = true;  // read whole already, but as long as no record is
            else
                text_ = std::string_view(data + begin_, at - begin_);
            begin_ = at + 1;
            ++number_;
            return true;
        }
        if (end_ - begin_ > LOG_LINE_LIMIT) break;  // too long: passed over below
        searched = end_ - begin_;
        if (!Fill()) {
            if (error_ || begin_ == end_) return false;
            // The last line, without its end.
            text_ = std::string_view(buffer_.data() + begin_, end_ - begin_);
            begin_ = end_;
            ++number_;
            return true;
        }
    }
    // The rest of a line too long for any record: read to its end and let go.
    ++number_;
    tooLong_ = true;
    for (;;) {
        begin_ = end_ = 0;
        if (!Fill()) return !error_;
        if (const void* found = std::memchr(buffer_.data(), '\n', end_)) {
            begin_ = static_cast<size_t>(static_cast<const char*>(found) - buffer_.data()) + 1;
            return true;
        }
    }
}

}  // namespace line
