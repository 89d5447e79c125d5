// The characters of JEDEC text as the reader, the file's summary and the check for a chip all take
// them: one set of rules, so that the three never disagree on where a field starts or ends.
#pragma once

#include <cstdint>

namespace jedec_text {

constexpr int STX = 0x02;          // starts the text a transmission checksum covers
constexpr int ETX = 0x03;          // ends it; the transmission checksum follows
constexpr int END_OF_DATA = 0x1A;  // ends the data where the reader meets it

// The blanks that separate fields and their parts.
inline bool IsFieldSpace(int c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

// A hexadecimal digit of either case as its value, -1 for anything else.
inline int HexValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace jedec_text
