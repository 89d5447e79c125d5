#include "line/log_time.h"

namespace line {

namespace {

// The next `count` characters as a decimal number; -1 when one is no digit or the text ends.
int Digits(std::string_view text, size_t at, size_t count) {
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

int64_t DaysFromCivil(int year, int month, int day) {
    // Years counted from March, so that the leap day is the last of its year.
    const int64_t y = static_cast<int64_t>(year) - (month <= 2 ? 1 : 0);
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yearOfEra = y - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

bool IsCalendarDay(int year, int month, int day) {
    if (month < 1 || month > 12 || day < 1) return false;
    static constexpr int LAST[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= (month == 2 && leap ? 29 : LAST[month - 1]);
}

std::optional<LogTime> ParseLogTime(std::string_view text) {
    const int year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
    const int hour = Digits(text, 11, 2), minute = Digits(text, 14, 2),
              second = Digits(text, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    if (!Is(text, 4, '-') || !Is(text, 7, '-') || !Is(text, 10, 'T') || !Is(text, 13, ':') ||
        !Is(text, 16, ':'))
        return std::nullopt;
    if (!IsCalendarDay(year, month, day) || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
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
        if (at == first || at - first > 9) return std::nullopt;
    }
    int offsetMinutes = 0;
    if (Is(text, at, 'Z')) {
        ++at;
    } else if (Is(text, at, '+') || Is(text, at, '-')) {
        const int hours = Digits(text, at + 1, 2), minutes = Digits(text, at + 4, 2);
        if (hours < 0 || minutes < 0 || !Is(text, at + 3, ':') || hours > 23 || minutes > 59)
            return std::nullopt;
        offsetMinutes = (hours * 60 + minutes) * (text[at] == '-' ? -1 : 1);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != text.size()) return std::nullopt;
    LogTime time;
    time.year = year;
    time.month = month;
    time.day = day;
    const int64_t local =
        DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    time.utcSeconds = static_cast<double>(local - int64_t{offsetMinutes} * 60) + fraction;
    return time;
}

}  // namespace line
