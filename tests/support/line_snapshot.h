// The line settings of a terminal as the kernel holds them, read beside the program's own port
// layer so that tests see what it really set.
#pragma once

#include <cstdint>

struct LineSnapshot {
    uint32_t iflag = 0, oflag = 0, cflag = 0, lflag = 0;
    uint32_t ispeed = 0, ospeed = 0;
    uint8_t cc[19] = {};
    bool operator==(const LineSnapshot&) const = default;
};

// Reads the settings of the terminal open on `fd`.
bool ReadLineSnapshot(int fd, LineSnapshot& line);
// The line rate in baud.
uint32_t LineRate(const LineSnapshot& line);
// Raw 8 data bits, no parity, one stop bit, receiver on, modem lines ignored, no flow control.
bool IsRaw8N1WithoutFlowControl(const LineSnapshot& line);
