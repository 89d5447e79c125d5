// A relay on the line between the program and ktprog-sim that records every byte each way.
// The program opens a pseudo-terminal of the tap (ProgramPath()); the tap passes the bytes on to
// the simulator's link, whose line it keeps at one rate.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LineTap {
  public:
    LineTap() = default;
    ~LineTap();
    LineTap(const LineTap&) = delete;
    LineTap& operator=(const LineTap&) = delete;

    // Opens the program's pseudo-terminal and the simulator's link `simLink` (raw, at `rate`)
    // and starts relaying. False when either could not be opened.
    bool Start(const std::string& simLink, int rate);
    void Stop();
    // The pseudo-terminal the program opens.
    const std::string& ProgramPath() const { return programPath_; }

    // Waits until nothing has moved for `quietMs`, then gives the bytes recorded so far.
    std::vector<uint8_t> ToDevice(int quietMs = 50);
    std::vector<uint8_t> ToProgram(int quietMs = 50);
    // Forgets what was recorded.
    void Clear();

  private:
    void Relay();
    void Settle(int quietMs);

    std::string programPath_;
    int programSide_ = -1;   // master of the program's pseudo-terminal
    int programSlave_ = -1;  // kept open so the program's closes never hang the line up
    int deviceSide_ = -1;    // the simulator's link
    int stopPipe_[2] = {-1, -1};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<uint8_t> toDevice_;
    std::vector<uint8_t> toProgram_;
    std::atomic<long long> lastMoveMs_{0};
};
