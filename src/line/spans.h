// The wall-clock time a set of spans of time covers: where spans overlap (two stations running
// side by side, the ports of one station) that time counts once. A line's chips per hour are its
// chips over this time, not over the spans' sum.
#pragma once

#include <vector>

namespace line {

struct TimeSpan {
    double start = 0, end = 0;  // seconds since any fixed moment; a span with end <= start is empty
};

// The seconds covered by at least one of `spans` (sorted here; the order given does not matter).
double CoveredSeconds(std::vector<TimeSpan> spans);

}  // namespace line
