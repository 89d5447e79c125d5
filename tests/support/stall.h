// A simulator stopped for a while in the middle of its next transfer and then let go on: what a
// busy programmer or a USB adapter that holds bytes back looks like from the computer.
#pragma once

#include <atomic>
#include <thread>

class SimProcess;

class StallDuringNextTransfer {
  public:
    // From now on: once the simulator takes its next read or program command, waits a tenth of
    // a second (the transfer is under way), stops it (SIGSTOP) for `ms` and lets it go on.
    StallDuringNextTransfer(const SimProcess& sim, int ms);
    ~StallDuringNextTransfer();
    StallDuringNextTransfer(const StallDuringNextTransfer&) = delete;
    StallDuringNextTransfer& operator=(const StallDuringNextTransfer&) = delete;

    // Waits for the stall to be over: whether it happened.
    bool Stalled();

  private:
    std::thread thread_;
    std::atomic<bool> stalled_{false};
    std::atomic<bool> cancelled_{false};
};
