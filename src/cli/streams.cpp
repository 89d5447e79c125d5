/*
 * Gives callers a stdio stream whose writes gather in pending_ until a newline comes, then go to
 * the target as whole prefixed lines under the shared lock.
 */
#include "cli/streams.h"

#include <sys/types.h>

PrefixedStream::PrefixedStream(FILE* target, std::string prefix, std::mutex& lock)
    : target_(target), prefix_(std::move(prefix)), lock_(lock) {
    cookie_io_functions_t functions = {nullptr, &PrefixedStream::Write, nullptr, nullptr};
    stream_ = fopencookie(this, "w", functions);
    // Every write comes here at once; the lines are put together here.
    if (stream_) std::setvbuf(stream_, nullptr, _IONBF, 0);
}

PrefixedStream::~PrefixedStream() {
    if (stream_) std::fclose(stream_);
    if (!pending_.empty()) Emit(pending_);
}

ssize_t PrefixedStream::Write(void* cookie, const char* data, size_t size) {
    auto* self = static_cast<PrefixedStream*>(cookie);
    self->pending_.append(data, size);
    size_t start = 0;
    // One write may hold several lines or part of one: "ab\ncd" sends "ab" and leaves "cd" pending
    // for the next write or the destructor.
    for (size_t end; (end = self->pending_.find('\n', start)) != std::string::npos; start = end + 1)
        self->Emit(self->pending_.substr(start, end - start));
    self->pending_.erase(0, start);
    return static_cast<ssize_t>(size);
}

void PrefixedStream::Emit(const std::string& line) {
    // Put together before the lock is taken, so the lock covers just the write and the flush.
    std::string whole = prefix_ + line + "\n";
    std::lock_guard<std::mutex> hold(lock_);
    std::fwrite(whole.data(), 1, whole.size(), target_);
    std::fflush(target_);
}
