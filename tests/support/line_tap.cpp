/*
 * Copies bytes both ways between a pseudo-terminal and the simulator's line on a thread of its
 * own, and keeps what passed. Start opens the descriptors before it launches Relay; Stop wakes
 * Relay through a pipe, joins it and then closes them. Relay records and forwards under mutex_ and
 * stamps lastMoveMs_, which Settle watches so that reading or clearing the record waits for a
 * quiet line.
 */
#include "support/line_tap.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace {

long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A rate not listed here becomes 9600, without an error.
speed_t SpeedOf(int rate) {
    switch (rate) {
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        default:
            return B9600;
    }
}

bool MakeRaw(int fd, int rate) {
    termios t;
    if (::tcgetattr(fd, &t) != 0) return false;
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    ::cfsetspeed(&t, SpeedOf(rate));
    return ::tcsetattr(fd, TCSANOW, &t) == 0;
}

}  // namespace

LineTap::~LineTap() {
    Stop();
}

bool LineTap::Start(const std::string& simLink, int rate) {
    programSide_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // On failure the descriptors opened so far stay in the members, for Stop or the destructor to
    // close.
    if (programSide_ < 0 || ::grantpt(programSide_) != 0 || ::unlockpt(programSide_) != 0)
        return false;
    programPath_ = ::ptsname(programSide_);
    programSlave_ = ::open(programPath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    deviceSide_ = ::open(simLink.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (programSlave_ < 0 || deviceSide_ < 0 || !MakeRaw(programSlave_, rate) ||
        !MakeRaw(deviceSide_, rate) || ::pipe2(stopPipe_, O_CLOEXEC) != 0)
        return false;

    lastMoveMs_ = NowMs();
    thread_ = std::thread(&LineTap::Relay, this);
    return true;
}

void LineTap::Stop() {
    // The join must come before the closing, since Relay uses these descriptors until it returns.
    // A second call finds no thread and only -1, and does nothing.
    if (thread_.joinable()) {
        char stop = 0;
        (void)!::write(stopPipe_[1], &stop, 1);
        thread_.join();
    }
    for (int* fd : {&programSide_, &programSlave_, &deviceSide_, &stopPipe_[0], &stopPipe_[1]}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

void LineTap::Relay() {
    int deviceFd = deviceSide_;  // -1 once the simulator has gone away
    for (;;) {
        // poll skips a negative descriptor and reports no events for it, so a lost simulator does
        // not make this loop spin.
        pollfd p[3] = {{programSide_, POLLIN, 0}, {deviceFd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (::poll(p, 3, -1) < 0) continue;
        if (p[2].revents != 0) return;
        uint8_t data[256];
        if (p[0].revents & POLLIN) {
            ssize_t n = ::read(programSide_, data, sizeof data);
            if (n > 0) {
                std::lock_guard<std::mutex> lock(mutex_);
                toDevice_.insert(toDevice_.end(), data, data + n);
                // Only the write depends on the simulator: what the program sends after it has
                // gone is still recorded.
                if (deviceFd >= 0) (void)!::write(deviceFd, data, static_cast<size_t>(n));
                lastMoveMs_ = NowMs();
            }
        }
        if (p[1].revents & POLLIN) {
            ssize_t n = ::read(deviceFd, data, sizeof data);
            if (n > 0) {
                std::lock_guard<std::mutex> lock(mutex_);
                toProgram_.insert(toProgram_.end(), data, data + n);
                (void)!::write(programSide_, data, static_cast<size_t>(n));
                lastMoveMs_ = NowMs();
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                // Reached at end of file or on a real error; EAGAIN and EINTR leave the line in
                // use.
                deviceFd = -1;
            }
        } else if (p[1].revents & (POLLHUP | POLLERR)) {
            deviceFd = -1;
        }
    }
}

void LineTap::Settle(int quietMs) {
    // Quiet since the call as well: a byte the program has just written may not be relayed yet.
    const long long start = NowMs();
    // Gives up after about 5 s of sleeping, so a line that never falls quiet cannot hang a test.
    for (int waited = 0; waited < 5000; waited += 5) {
        if (NowMs() - std::max<long long>(lastMoveMs_, start) >= quietMs) return;
        ::usleep(5000);
    }
}

std::vector<uint8_t> LineTap::ToDevice(int quietMs) {
    Settle(quietMs);
    std::lock_guard<std::mutex> lock(mutex_);
    return toDevice_;
}

std::vector<uint8_t> LineTap::ToProgram(int quietMs) {
    Settle(quietMs);
    std::lock_guard<std::mutex> lock(mutex_);
    return toProgram_;
}

void LineTap::Clear() {
    Settle(20);
    std::lock_guard<std::mutex> lock(mutex_);
    toDevice_.clear();
    toProgram_.clear();
}
