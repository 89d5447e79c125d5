// A stream for the lines of one of several ports, each line whole and starting with the port.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

// A stream whose every line reaches `target` whole, as `prefix` and the line, under `lock`
// (shared by the streams that write to the same target), and is flushed there at once. A line
// left unfinished is ended when the stream closes.
class PrefixedStream {
  public:
    PrefixedStream(FILE* target, std::string prefix, std::mutex& lock);
    ~PrefixedStream();
    PrefixedStream(const PrefixedStream&) = delete;
    PrefixedStream& operator=(const PrefixedStream&) = delete;

    // The stream to write to; the target itself when the system gives no stream of this kind.
    FILE* stream() const { return stream_ ? stream_ : target_; }

  private:
    static ssize_t Write(void* cookie, const char* data, size_t size);
    void Emit(const std::string& line);

    FILE* target_;
    std::string prefix_;
    std::mutex& lock_;
    std::string pending_;
    FILE* stream_ = nullptr;
};
