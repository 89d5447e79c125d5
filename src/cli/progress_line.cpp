#include "cli/progress_line.h"

#include <unistd.h>

#include <cmath>

#include "catalogue/fuse_map.h"
#include "catalogue/layout.h"

namespace {

unsigned ExpectedCounts(StepKind step, const FuseMap& map) {
    const unsigned bytes = step == StepKind::Program && map.type
                               ? static_cast<unsigned>(ProgramPositions(*map.type).size())
                               : static_cast<unsigned>(map.fuseGeometry.totalFuses);
    return bytes + 2;
}

}  // namespace

ProgressLine::ProgressLine(FILE* stream, StepKind step, const FuseMap& map)
    : stream_(stream),
      label_(StepWords(step)),
      expected_(ExpectedCounts(step, map)),
      terminal_(isatty(fileno(stream))),
      started_(std::chrono::steady_clock::now()) {}

ProgressLine::~ProgressLine() {
    Finish();
}

// The operations count after every byte; the terminal gets the line only as often as an eye can
// follow it (a write to it for every byte would cost the line time on a slow terminal), and the
// last count before the line ends.
void ProgressLine::Count(unsigned) {
    ++counts_;
    if (!terminal_) return;
    constexpr auto INTERVAL = std::chrono::milliseconds(100);
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - drawnAt_ < INTERVAL) {
        behind_ = true;
        return;
    }
    drawnAt_ = now;
    Draw();
}

// Nothing but counts is painted into the counter of a chip command.
void ProgressLine::Paint(const char*, int) {}

void ProgressLine::Draw() {
    constexpr unsigned WIDTH = 30;
    const double done = counts_ >= expected_ ? 1.0 : static_cast<double>(counts_) / expected_;
    const unsigned filled = static_cast<unsigned>(done * WIDTH);
    std::string bar(filled, '#');
    bar.append(WIDTH - filled, '.');
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    std::string left;
    if (done >= 1.0) {
        left = "done";
    } else if (done > 0.02 && elapsed > 0.2) {
        char text[32];
        std::snprintf(text, sizeof text, "%.0f s left", std::ceil(elapsed / done * (1 - done)));
        left = text;
    }
    std::fprintf(stream_, "\r%-11s [%s] %3.0f%% %-10s", label_.c_str(), bar.c_str(), done * 100,
                 left.c_str());
    std::fflush(stream_);
    drawn_ = true;
    behind_ = false;
}

void ProgressLine::Finish() {
    if (behind_) Draw();
    if (drawn_) std::fputc('\n', stream_);
    drawn_ = false;
}
