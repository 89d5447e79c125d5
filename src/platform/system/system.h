// Ticks, the millisecond wait and the program's own path.
#pragma once

#include <cstdint>
#include <string>

// Milliseconds from a fixed point (CLOCK_MONOTONIC), as a wrapping 32-bit count.
uint32_t GetTickCount();

// Nanoseconds from the same fixed point.
int64_t MonotonicNs();
// Sleeps in the kernel until MonotonicNs() reaches `deadlineNs` (at once when it has).
void SleepUntilNs(int64_t deadlineNs);

// The full path of the running program (from /proc/self/exe); empty if it cannot be found.
std::string GetModuleFileName();
