// Ticks, the millisecond wait and the program's own path.
#pragma once

#include <cstdint>
#include <string>

// Milliseconds from a fixed point (CLOCK_MONOTONIC), as a wrapping 32-bit count.
uint32_t GetTickCount();

// The full path of the running program (from /proc/self/exe); empty if it cannot be found.
std::string GetModuleFileName();
