// Small JEDEC maps the tests write to files.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// A KT5530A map (884 fuses: rows of 52, the free columns 27 to 46, then 52 extra fuses) with
// the given fuses programmed, and its C field (the JEDEC fuse checksum: fuse n adds 2 to the
// power n mod 8).
inline std::string Map884(const std::vector<int>& fuses) {
    std::string text = "\x02\nKT5530A\n*\nQF884*\nF0*\n";
    unsigned sum = 0;
    for (int n : fuses) {
        char line[32];
        std::snprintf(line, sizeof line, "L%05d 1*\n", n);
        text += line;
        sum += 1u << (n % 8);
    }
    char checksum[16];
    std::snprintf(checksum, sizeof checksum, "C%04X*\n", sum & 0xFFFF);
    return text + checksum;
}
