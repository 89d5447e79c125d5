// Whole ktprog-cli commands against ktprog-sim, as a production line runs them: wall time and the
// CPU the command spent, bring-up and shutdown included, with medians and spread.
//  - Auto on an 884-fuse type at 57600 and 9600 baud against the paced simulator: the CPU share
//    of the wall time shows whether the program sleeps while it waits for the line;
//  - a programmer that stays silent: the whole wait for it, and its CPU;
//  - a programmer that is killed in mid-transfer: how long the command takes to end after it,
//    and its CPU;
//  - four commands on four simulators at once, paced and unpaced, many rounds, alone and with two
//    processes keeping the processors busy beside them: how many failed, and what the first
//    failure said.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void AutoRows(TempDir& dir, int repeat) {
    std::printf("Auto on a blank KT5530A (884 fuses), whole command, paced simulator\n");
    std::printf("%6s %22s %22s %14s %4s\n", "rate", "wall s (min - max)", "CPU s (min - max)",
                "CPU / wall", "fail");
    std::string map = Map884(dir);
    for (int rate : {57600, 9600}) {
        std::vector<double> wall, cpu, share;
        int failed = 0;
        for (int r = 0; r < repeat; ++r) {
            SimProcess sim;
            if (!sim.Start({"--rate", "9600", "--pace"})) return;
            EndedCommand e = WaitFor(StartCli(
                {"-p", sim.LinkPath(), "-b", std::to_string(rate), "-t", "2", "auto", map}));
            failed += e.exitCode != 0;
            wall.push_back(e.wallS);
            cpu.push_back(e.cpuS);
            share.push_back(e.cpuS / e.wallS);
        }
        Spread w = SpreadOf(wall), c = SpreadOf(cpu), s = SpreadOf(share);
        std::printf("%6d %7.3f (%.3f - %.3f) %7.3f (%.3f - %.3f) %6.1f %% (max %.1f %%) %4d\n",
                    rate, w.median, w.low, w.high, c.median, c.low, c.high, 100 * s.median,
                    100 * s.high, failed);
    }
    std::printf("goal: CPU <= 10 %% of the wall time\n\n");
}

void SilentRow() {
    SimProcess sim;
    if (!sim.Start({"--silent"})) return;
    EndedCommand e = WaitFor(StartCli({"-p", sim.LinkPath(), "-t", "0", "blank"}));
    std::printf("a silent programmer: the whole wait %.2f s, CPU %.3f s (%.1f %%), exit %d\n",
                e.wallS, e.cpuS, 100 * e.cpuS / e.wallS, e.exitCode);
    std::printf("goal: CPU <= 10 %% of the wall time\n\n");
}

void HangUpRows(int repeat) {
    std::vector<double> after, cpu;
    int exitCodes = 0;
    for (int r = 0; r < repeat; ++r) {
        SimProcess sim;
        if (!sim.Start({"--rate", "9600", "--pace"})) return;
        StartedCommand c = StartCli({"-p", sim.LinkPath(), "-t", "2", "blank"});
        if (!sim.WaitForLogLine("command R read", 10000)) return;
        ::kill(sim.Pid(), SIGKILL);
        auto killed = Clock::now();
        EndedCommand e = WaitFor(c);
        after.push_back(SecondsSince(killed));
        cpu.push_back(e.cpuS);
        exitCodes += e.exitCode == 1;
    }
    Spread a = SpreadOf(after), c = SpreadOf(cpu);
    std::printf(
        "a programmer killed in a blank check: the command ends %.3f s after (%.3f - %.3f), "
        "CPU %.3f s (max %.3f); %d of %d with exit 1\n",
        a.median, a.low, a.high, c.median, c.high, exitCodes, repeat);
    std::printf("goal: < 1 s, < 0.1 s CPU\n\n");
}

// Processes that keep the processors busy (as a fuzzer or a build beside the line does) for as
// long as the object lives.
class CpuHogs {
  public:
    explicit CpuHogs(int count) {
        for (int i = 0; i < count; ++i) {
            pid_t pid = ::fork();
            if (pid == 0) {
                volatile unsigned long n = 0;
                for (;;) {
                    const unsigned long next = n + 1;
                    n = next;
                }
            }
            if (pid > 0) pids_.push_back(pid);
        }
    }
    ~CpuHogs() {
        for (pid_t pid : pids_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    CpuHogs(const CpuHogs&) = delete;
    CpuHogs& operator=(const CpuHogs&) = delete;

  private:
    std::vector<pid_t> pids_;
};

void FourAtOnce(TempDir& dir, int rounds) {
    std::string map = Map884(dir);
    std::printf("four ktprog-cli auto on four simulators at once, %d rounds each\n", rounds);
    for (int hogs : {0, 2}) {
        CpuHogs busy(hogs);
        for (bool pace : {true, false}) {
            int failed = 0, runs = 0;
            std::vector<double> wall;
            std::string firstFailure;
            for (int r = 0; r < rounds; ++r) {
                std::vector<std::unique_ptr<SimProcess>> sims;
                std::vector<StartedCommand> commands;
                for (int p = 0; p < 4; ++p) {
                    sims.push_back(std::make_unique<SimProcess>());
                    std::vector<std::string> options = {"--rate", "9600"};
                    if (pace) options.push_back("--pace");
                    if (!sims.back()->Start(options)) return;
                }
                for (int p = 0; p < 4; ++p)
                    commands.push_back(StartCli(
                        {"-p", sims[p]->LinkPath(), "-b", "57600", "-t", "2", "auto", map}));
                for (const StartedCommand& c : commands) {
                    EndedCommand e = WaitFor(c);
                    if (e.exitCode != 0 && firstFailure.empty())
                        firstFailure = "exit " + std::to_string(e.exitCode) + ":\n" + e.output;
                    failed += e.exitCode != 0;
                    ++runs;
                    wall.push_back(e.wallS);
                }
            }
            Spread w = SpreadOf(wall);
            std::printf("%-8s %d CPU hogs beside: %d of %d failed; wall %.3f s (%.3f - %.3f)\n",
                        pace ? "paced" : "unpaced", hogs, failed, runs, w.median, w.low, w.high);
            if (!firstFailure.empty())
                std::printf("the first that failed, %s", firstFailure.c_str());
        }
    }
    std::printf("goal: none failed\n");
}

}  // namespace

int main(int argc, char** argv) {
    int repeat = argc > 1 ? std::atoi(argv[1]) : 5;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 50;
    if (repeat < 1) repeat = 1;
    if (rounds < 1) rounds = 1;
    TempDir dir;
    AutoRows(dir, repeat);
    SilentRow();
    HangUpRows(repeat);
    FourAtOnce(dir, rounds);
    return 0;
}
