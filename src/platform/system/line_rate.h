// Line rates: the platform's rate codes (0xFF10 and above) beside plain rates in baud, and the
// termios2 record's rate. One table serves the serial port, the link bring-up and the simulator.
#pragma once

#include <cstdint>

// Rate codes the bring-up hands to the port. 0xFF1F and 0xFF20 both run the line at 57600.
constexpr uint16_t CBR_9600 = 0xFF16;
constexpr uint16_t CBR_19200 = 0xFF18;
constexpr uint16_t CBR_57600 = 0xFF1F;
constexpr uint16_t CBR_57600_FIRST = 0xFF20;

// The plain rate behind a rate code or plain rate; 0 for a code with no rate.
uint32_t CommRateOf(uint16_t baudValue);
// The rate code of a plain rate when it has one, else the rate itself (0 when it does not fit).
uint16_t BaudValueOf(uint32_t rate);
// The time one character (start, 8 data, stop bit) takes at `rate` (9600 when 0), rounded up.
int CharTimeUs(uint32_t rate);
