#include "cli/progress_line.h"

#include <unistd.h>
#include <cstdlib>

ProgressLine::ProgressLine(FILE* stream, unsigned total)
    : stream_(stream), total_(total ? total : 1), terminal_(isatty(fileno(stream))) {}

ProgressLine::~ProgressLine() {
    Finish();
}

// The operations paint after every byte; the terminal gets the bar only as often as an eye can
// follow it (a write to it for every byte would cost the line time on a slow terminal), and the
// last text before the line ends.
void ProgressLine::Paint(const char* text, int length) {
    last_.assign(text, static_cast<size_t>(length));
    if (!terminal_) return;
    constexpr auto INTERVAL = std::chrono::milliseconds(40);
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - drawnAt_ < INTERVAL) {
        behind_ = true;
        return;
    }
    drawnAt_ = now;
    Draw();
}

void ProgressLine::Draw() {
    unsigned n = static_cast<unsigned>(std::strtoul(last_.c_str(), nullptr, 10));
    constexpr unsigned WIDTH = 40;
    unsigned filled = n >= total_ ? WIDTH : n * WIDTH / total_;
    std::string bar(filled, '#');
    bar.append(WIDTH - filled, '.');
    std::fprintf(stream_, "\r[%s] %4u/%u", bar.c_str(), n, total_);
    std::fflush(stream_);
    drawn_ = true;
    behind_ = false;
}

void ProgressLine::NoAnswer(unsigned n) {
    if (firstUnanswered_ < 0) firstUnanswered_ = n;
}

void ProgressLine::Finish() {
    if (behind_) Draw();
    if (drawn_) std::fputc('\n', stream_);
    drawn_ = false;
}
