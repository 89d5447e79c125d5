/*
 * Reads the monotonic clock at two resolutions, sleeps against it and resolves the program's path
 * through procfs.
 */
#include "platform/system/system.h"

#include <unistd.h>
#include <cerrno>
#include <climits>
#include <ctime>

uint32_t GetTickCount() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms =
        static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    // Drops the high bits, so the count wraps after 2^32 ms, about 49.7 days.
    return static_cast<uint32_t>(ms);
}

int64_t MonotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void SleepUntilNs(int64_t deadlineNs) {
    timespec ts{static_cast<time_t>(deadlineNs / 1000000000),
                static_cast<long>(deadlineNs % 1000000000)};
    // The deadline is absolute, so resuming after a signal does not lengthen the sleep.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

std::string GetModuleFileName() {
    std::string path(PATH_MAX, '\0');
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0) return {};
        // A completely filled buffer may hold a cut path, so it is doubled and read again.
        if (static_cast<size_t>(n) < path.size()) {
            path.resize(static_cast<size_t>(n));
            return path;
        }
        path.resize(path.size() * 2);
    }
}
