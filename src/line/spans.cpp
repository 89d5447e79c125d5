/*
 * Sorts the spans by start and sweeps them once, growing one open span while the next begins
 * within or at its end, and adding its length when a gap comes.
 */
#include "line/spans.h"

#include <algorithm>

namespace line {

double CoveredSeconds(std::vector<TimeSpan> spans) {
    std::sort(spans.begin(), spans.end(),
              [](const TimeSpan& a, const TimeSpan& b) { return a.start < b.start; });
    double covered = 0;
    bool open = false;
    TimeSpan current;
    for (const TimeSpan& span : spans) {
        if (!(span.end > span.start)) continue;
        // Spans 0-10, 5-8 and 10-12 merge into 0-12 and give 12; max keeps the 10 when 5-8 ends
        // inside.
        if (open && span.start <= current.end) {
            current.end = std::max(current.end, span.end);
            continue;
        }
        if (open) covered += current.end - current.start;
        current = span;
        open = true;
    }
    if (open) covered += current.end - current.start;
    return covered;
}

}  // namespace line
