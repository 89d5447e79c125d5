/*
 * Watches the simulator's log from a background thread and pauses the process when a new transfer
 * command appears there.
 */
#include "support/stall.h"

#include <signal.h>

#include <chrono>

#include "support/sim_process.h"

namespace {

int Transfers(const SimProcess& sim) {
    return sim.CountLogLines("command R read") + sim.CountLogLines("command P program");
}

}  // namespace

StallDuringNextTransfer::StallDuringNextTransfer(const SimProcess& sim, int ms) {
    // Counted before the thread starts, so a transfer begun right after the constructor returns is
    // still noticed. The thread reads `sim` by reference, so `sim` must outlive this object.
    const int before = Transfers(sim);
    const pid_t pid = sim.Pid();
    thread_ = std::thread([this, &sim, before, pid, ms] {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (Transfers(sim) == before) {
            if (cancelled_ || std::chrono::steady_clock::now() > giveUp) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::kill(pid, SIGSTOP);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        ::kill(pid, SIGCONT);
        stalled_ = true;
    });
}

StallDuringNextTransfer::~StallDuringNextTransfer() {
    // This only ends the wait for a transfer; a stall already begun runs on through its SIGCONT
    // before the join returns.
    cancelled_ = true;
    if (thread_.joinable()) thread_.join();
}

bool StallDuringNextTransfer::Stalled() {
    if (thread_.joinable()) thread_.join();
    return stalled_;
}
