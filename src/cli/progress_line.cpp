#include "cli/progress_line.h"

#include <unistd.h>

ProgressLine::ProgressLine(FILE* stream, unsigned total)
    : stream_(stream), total_(total ? total : 1), terminal_(isatty(fileno(stream))) {}

ProgressLine::~ProgressLine() {
    Finish();
}

// The operations count after every byte; the terminal gets the bar only as often as an eye can
// follow it (a write to it for every byte would cost the line time on a slow terminal), and the
// last count before the line ends.
void ProgressLine::Count(unsigned n) {
    count_ = n;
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

// Nothing but fuse numbers is painted into the counter of a chip command.
void ProgressLine::Paint(const char*, int) {}

void ProgressLine::Draw() {
    constexpr unsigned WIDTH = 40;
    unsigned filled = count_ >= total_ ? WIDTH : count_ * WIDTH / total_;
    std::string bar(filled, '#');
    bar.append(WIDTH - filled, '.');
    std::fprintf(stream_, "\r[%s] %4u/%u", bar.c_str(), count_, total_);
    std::fflush(stream_);
    drawn_ = true;
    behind_ = false;
}

void ProgressLine::Finish() {
    if (behind_) Draw();
    if (drawn_) std::fputc('\n', stream_);
    drawn_ = false;
}
