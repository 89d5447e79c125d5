/*
 * Blocks the three signals, lets a signalfd show that one has come, and asks sigpending which it
 * was. Open comes first; Take then latches its finding in signal_, which Signal only reads back,
 * both under the mutex.
 */
#include "cli/interrupt.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

constexpr int INTERRUPT_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t InterruptSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : INTERRUPT_SIGNALS) sigaddset(&set, signal);
    return set;
}

}  // namespace

bool InterruptSource::Open() {
    sigset_t set = InterruptSignals();
    // Blocking comes before the descriptor: a signal left unblocked would be delivered in the
    // usual way instead of staying pending.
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
    if (fd_ < 0 || signal_ != 0) return signal_;
    // Looked at, not taken off: the pending signal keeps the descriptor readable.
    sigset_t pending;
    if (sigpending(&pending) != 0) return 0;
    // Array order decides: with SIGINT and SIGHUP both pending, SIGINT is kept.
    for (int signal : INTERRUPT_SIGNALS)
        if (sigismember(&pending, signal)) {
            signal_ = signal;
            break;
        }
    return signal_;
}

int InterruptSource::Signal() {
    std::lock_guard<std::mutex> lock(mutex_);
    return signal_;
}
