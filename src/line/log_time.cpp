/*
 * Reads the timestamps of a log strictly, by fixed positions, into a calendar day and an instant
 * in UTC seconds, and writes day numbers as text. ParseLogTime accepts a text only if every
 * character belongs to the format.
 */
#include "line/log_time.h"

#include <chrono>
#include <cstdio>

namespace line {

namespace {

// The next `count` characters as a decimal number; -1 when one is no digit or the text ends.
int Digits(std::string_view text, size_t at, size_t count) {
    // Checked first, so the loop cannot run past the end; a short text thus fails like a wrong
    // character.
    if (at + count > text.size()) return -1;
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool Is(std::string_view text, size_t at, char c) {
    return at < text.size() && text[at] == c;
}

}  // namespace

std::optional<LogTime> ParseLogTime(std::string_view text) {
    using namespace std::chrono;
    const int y = Digits(text, 0, 4), m = Digits(text, 5, 2), d = Digits(text, 8, 2);
    const int hour = Digits(text, 11, 2), minute = Digits(text, 14, 2),
              second = Digits(text, 17, 2);
    // Month or day 0 gets through here and is refused by date.ok() below, along with days such as
    // 30 February.
    if (y < 1 || m < 0 || d < 0 || hour < 0 || minute < 0 || second < 0) return std::nullopt;
    if (!Is(text, 4, '-') || !Is(text, 7, '-') || !Is(text, 10, 'T') || !Is(text, 13, ':') ||
        !Is(text, 16, ':'))
        return std::nullopt;
    const year_month_day date{year{y}, month{static_cast<unsigned>(m)},
                              day{static_cast<unsigned>(d)}};
    // Second 60 is allowed for a leap second and counts as the first second of the next minute.
    if (!date.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    size_t at = 19;
    double fraction = 0;
    if (Is(text, at, '.')) {
        ++at;
        double scale = 0.1;
        const size_t first = at;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
            fraction += (text[at] - '0') * scale;
            scale /= 10;
        }
        // A point needs one to nine digits after it: ".25" adds 0.2 and 0.05.
        if (at == first || at - first > 9) return std::nullopt;
    }
    minutes offset{0};
    if (Is(text, at, 'Z')) {
        ++at;
    } else if (Is(text, at, '+') || Is(text, at, '-')) {
        const int hours = Digits(text, at + 1, 2), mins = Digits(text, at + 4, 2);
        if (hours < 0 || mins < 0 || !Is(text, at + 3, ':') || hours > 23 || mins > 59)
            return std::nullopt;
        // "-05:30" gives -330 minutes, which is subtracted below and so moves the instant later.
        offset = minutes{(hours * 60 + mins) * (text[at] == '-' ? -1 : 1)};
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != text.size()) return std::nullopt;
    LogTime time;
    // The day stays the one written, not the UTC day: 00:30 at +02:00 is 22:30 UTC on the day
    // before.
    time.year = y;
    time.month = m;
    time.day = d;
    // The wall clock's time at its offset is the instant.
    const sys_seconds instant =
        sys_days{date} + hours{hour} + minutes{minute} + seconds{second} - offset;
    time.utcSeconds = static_cast<double>(instant.time_since_epoch().count()) + fraction;
    return time;
}

// The number holds year, month and day as decimal digits: 10203 becomes "0001-02-03".
std::string DayText(int32_t dayNumber) {
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", dayNumber / 10000 % 10000,
                  dayNumber / 100 % 100, dayNumber % 100);
    return text;
}

}  // namespace line
