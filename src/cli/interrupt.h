// The user's interrupt (SIGINT, SIGTERM, SIGHUP) as a descriptor: the signals are held back in
// every thread and become readable on a signalfd, which every wait of a link also watches, so a
// running command stops at once, ends its session in order and reports the signal.
#pragma once

#include <atomic>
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

    // The descriptor that becomes readable with a signal; -1 when not open.
    int Fd() const { return fd_; }
    // Takes a signal that has come (so that waits work again for the end of a session): its
    // number, the one taken earlier, or 0 when none came. Safe from several threads.
    int Take();
    // The signal taken so far, 0 when none.
    int Signal() const { return signal_.load(); }

  private:
    int fd_ = -1;
    std::atomic<int> signal_{0};
    std::mutex mutex_;
};
