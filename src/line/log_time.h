// The times a log's records carry: the station's local time with its offset from UTC,
// "2026-03-01T14:03:22+01:00". A record keeps both what the clock on the wall said (its day is
// the day a report groups it under) and the instant (what a range of times compares).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace line {

struct LogTime {
    int year = 0, month = 0, day = 0;  // the local date, as written
    double utcSeconds = 0;             // the instant: seconds since 1970-01-01T00:00:00Z

    // The local date as a number that sorts as the dates do: 20260301.
    int32_t DayNumber() const { return year * 10000 + month * 100 + day; }
};

// YYYY-MM-DDTHH:MM:SS, a fraction of a second or none, then Z or the offset ±HH:MM. None for
// anything else: a date that is no day of the calendar, or of a year before 1.
std::optional<LogTime> ParseLogTime(std::string_view text);

// A date as the log and the store write it: "2026-03-01" for 20260301.
std::string DayText(int32_t dayNumber);

}  // namespace line
