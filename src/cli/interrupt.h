// The user's interrupt (SIGINT, SIGTERM, SIGHUP) as a descriptor: the signals are held back in
// every thread and become readable on a signalfd, which every wait of a link also watches, so a
// running command stops at once, ends its session in order and reports the signal. The signal
// is never read off the descriptor: it stays pending, so the descriptor stays readable and every
// wait that starts later, in any thread, ends too. A session that has taken the interrupt stops
// watching it for its own ending.
#pragma once

#include <mutex>

class InterruptSource {
  public:
    // Holds the signals back in the calling thread (and the threads it starts from now on) and
    // opens the descriptor. False when the system refuses; the signals then act as usual.
    bool Open();
    ~InterruptSource();
    InterruptSource() = default;
    InterruptSource(const InterruptSource&) = delete;
    InterruptSource& operator=(const InterruptSource&) = delete;

    // The descriptor that is readable once a signal has come; -1 when not open.
    int Fd() const { return fd_; }
    // The signal that has come: its number (the first one seen, when several came), or 0 when
    // none came. Safe from several threads.
    int Take();
    // The signal seen so far by Take, 0 when none.
    int Signal();

  private:
    int fd_ = -1;
    int signal_ = 0;
    std::mutex mutex_;
};
