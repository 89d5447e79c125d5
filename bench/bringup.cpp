// Bring-ups (`ktprog-cli ident`) of a paced simulated programmer that takes nothing for a while:
//  - stopped (SIGSTOP) at a moment drawn between 0.2 and 0.5 s into the command and let go
//    (SIGCONT) SECONDS later, the programmer listening at 9600 baud and the command asking for
//    57600: the pause falls in the search for it;
//  - paused by the simulator itself (--pause-at) at each exchange of the bring-up in turn: the
//    first probe, a probe of the scan, the rate command, its code byte, the probe after the
//    switch, the identify command, a character of the identification.
// For each: how many runs found and identified the programmer, their wall time, and what the
// first that did not said.
// Never fails on a time.
// Run: bench_bringup [RUNS [SECONDS]]   (default 20 runs of each, a pause of 1 s)

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "support/sim_process.h"

namespace {

struct Tally {
    int runs = 0;
    int found = 0;
    std::vector<double> wall;
    std::string firstFailure;

    void Count(const EndedCommand& e, const std::string& what) {
        ++runs;
        wall.push_back(e.wallS);
        if (e.exitCode == 0) {
            ++found;
        } else if (firstFailure.empty()) {
            firstFailure = what + ", exit " + std::to_string(e.exitCode) + ": " + e.output;
        }
    }
    void Print(const std::string& title) const {
        const Spread w = SpreadOf(wall);
        std::printf("%s: %d of %d found; wall %.2f s (%.2f - %.2f)\n", title.c_str(), found, runs,
                    w.median, w.low, w.high);
        if (!firstFailure.empty()) std::printf("  the first not found, %s", firstFailure.c_str());
    }
};

struct Moment {
    const char* name;
    const char* simRate;
    const char* rate;     // -b
    const char* pauseAt;  // MOMENT:N, the seconds added
};

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 1.0;
    char secondsText[32];
    std::snprintf(secondsText, sizeof secondsText, "%g", seconds);

    Tally stopped;
    std::mt19937 draw(2026);
    std::uniform_int_distribution<int> intoMs(200, 500);
    for (int r = 0; r < runs; ++r) {
        SimProcess sim;
        if (!sim.Start({"--rate", "9600", "--pace"})) {
            std::printf("the simulator did not start: %s\n", sim.Error().c_str());
            return 1;
        }
        const int ms = intoMs(draw);
        const StartedCommand command = StartCli({"-p", sim.LinkPath(), "-b", "57600", "ident"});
        std::this_thread::sleep_until(command.start + std::chrono::milliseconds(ms));
        ::kill(sim.Pid(), SIGSTOP);
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        ::kill(sim.Pid(), SIGCONT);
        stopped.Count(WaitFor(command), "stopped " + std::to_string(ms) + " ms into it");
    }
    stopped.Print(std::string("stopped for ") + secondsText +
                  " s at 0.2 - 0.5 s into the command (9600 baud, asked for 57600)");

    const Moment moments[] = {
        {"at the first probe", "9600", "9600", "attention:1"},
        {"at a probe of the scan", "19200", "9600", "attention:1"},
        {"at the rate command", "9600", "57600", "attention:2"},
        {"at its code byte", "9600", "57600", "rate-code:1"},
        {"at the probe after the switch", "9600", "57600", "attention:3"},
        {"at the identify command", "9600", "57600", "attention:4"},
        {"at a character of the identification", "9600", "57600", "ident:6"},
    };
    constexpr size_t MOMENTS = sizeof moments / sizeof moments[0];
    Tally all, each[MOMENTS];
    for (int r = 0; r < runs; ++r) {
        const Moment& m = moments[static_cast<size_t>(r) % MOMENTS];
        SimProcess sim;
        const std::string pauseAt = std::string(m.pauseAt) + ":" + secondsText;
        if (!sim.Start({"--rate", m.simRate, "--pace", "--pause-at", pauseAt})) {
            std::printf("the simulator did not start: %s\n", sim.Error().c_str());
            return 1;
        }
        const EndedCommand e = WaitFor(StartCli({"-p", sim.LinkPath(), "-b", m.rate, "ident"}));
        const std::string what = std::string("paused ") + m.name;
        all.Count(e, what);
        each[static_cast<size_t>(r) % MOMENTS].Count(e, what);
    }
    all.Print(std::string("paused ") + secondsText +
              " s by the simulator at each exchange in turn");
    for (size_t i = 0; i < MOMENTS; ++i)
        if (each[i].runs > 0)
            std::printf("  %s (%s baud, asked for %s): %d of %d\n", moments[i].name,
                        moments[i].simRate, moments[i].rate, each[i].found, each[i].runs);
    return 0;
}
