// The rate of a kernel termios2 record. <asm/termbits.h> must not meet the C library's
// <termios.h>: only sources that speak to the driver with ioctl include this.
#pragma once

#include <asm/termbits.h>

#include <cstdint>

// The line rate the record sets, in baud; 0 when it names none.
uint32_t TermiosRate(const termios2& t);
// Sets both directions to `rate`: its B constant where one exists, else BOTHER. False for 0.
bool SetTermiosRate(termios2& t, uint32_t rate);
// Raw 8N1, receiver on, modem lines ignored, no flow control, no processing either way.
void MakeTermiosRaw(termios2& t);
