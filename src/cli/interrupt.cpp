#include "cli/interrupt.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

sigset_t InterruptSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

bool InterruptSource::Open() {
    sigset_t set = InterruptSignals();
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return false;
    fd_ = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd_ < 0) {
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        return false;
    }
    return true;
}

InterruptSource::~InterruptSource() {
    if (fd_ >= 0) ::close(fd_);
}

int InterruptSource::Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ < 0) return signal_.load();
    signalfd_siginfo info;
    while (::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        if (signal_.load() == 0) signal_.store(static_cast<int>(info.ssi_signo));
    return signal_.load();
}
