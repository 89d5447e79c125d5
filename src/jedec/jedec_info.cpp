#include "jedec/jedec_info.h"

#include <algorithm>
#include <limits>

#include "jedec/jedec_text.h"

namespace {

using jedec_text::END_OF_DATA;
using jedec_text::HexValue;
using jedec_text::IsFieldSpace;

size_t SkipSpace(const uint8_t* data, size_t pos, size_t end) {
    while (pos < end && IsFieldSpace(data[pos])) ++pos;
    return pos;
}

// "QF" and a decimal count, nothing else but blanks; the count saturates rather than wraps.
bool ParseFuseCount(const uint8_t* data, size_t pos, size_t end, uint32_t& count) {
    pos = SkipSpace(data, pos, end);
    uint64_t value = 0;
    size_t start = pos;
    for (; pos < end && data[pos] >= '0' && data[pos] <= '9'; ++pos)
        value = std::min<uint64_t>(value * 10 + (data[pos] - '0'),
                                   std::numeric_limits<uint32_t>::max());
    if (pos == start || SkipSpace(data, pos, end) != end) return false;
    count = static_cast<uint32_t>(value);
    return true;
}

// "C" and one to four hexadecimal digits of either case, nothing else but blanks.
bool ParseChecksum(const uint8_t* data, size_t pos, size_t end, uint16_t& sum) {
    pos = SkipSpace(data, pos, end);
    uint32_t value = 0;
    int digits = 0;
    for (int v; pos < end && (v = HexValue(data[pos])) >= 0; ++pos, ++digits)
        value = value * 16 + static_cast<uint32_t>(v);
    if (digits == 0 || digits > 4 || SkipSpace(data, pos, end) != end) return false;
    sum = static_cast<uint16_t>(value);
    return true;
}

}  // namespace

JedecInfo InspectJedec(const uint8_t* data, size_t size) {
    JedecInfo info;
    // As for the reader, the end-of-data byte ends the data; the header runs to the first '*'.
    size_t end = 0;
    while (end < size && data[end] != END_OF_DATA) ++end;
    size_t pos = 0;
    while (pos < end && data[pos] != '*') ++pos;

    // Each field runs to its '*'; text after the last '*' is no field.
    bool seenFuseCount = false, seenChecksum = false;
    while (pos < end && !(seenFuseCount && seenChecksum)) {
        size_t start = SkipSpace(data, pos + 1, end);
        size_t fieldEnd = start;
        while (fieldEnd < end && data[fieldEnd] != '*') ++fieldEnd;
        if (fieldEnd == end) break;
        if (!seenFuseCount && fieldEnd - start >= 2 && data[start] == 'Q' &&
            data[start + 1] == 'F') {
            seenFuseCount = true;
            info.hasFuseCount = ParseFuseCount(data, start + 2, fieldEnd, info.fuseCount);
            info.fuseCountDamaged = !info.hasFuseCount;
            if (!info.hasFuseCount) info.fuseCount = 0;
        } else if (!seenChecksum && fieldEnd > start && data[start] == 'C') {
            seenChecksum = true;
            info.hasChecksum = ParseChecksum(data, start + 1, fieldEnd, info.fileChecksum);
            info.checksumDamaged = !info.hasChecksum;
            if (!info.hasChecksum) info.fileChecksum = 0;
        }
        pos = fieldEnd;
    }
    return info;
}
