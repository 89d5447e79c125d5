// Whole ktprog-cli commands against ktprog-sim, as a production line runs them: wall time and the
// CPU the command spent, bring-up and shutdown included, with medians and spread.
//  - Auto on an 884-fuse type at 57600 and 9600 baud against the paced simulator: the CPU share
//    of the wall time shows whether the program sleeps while it waits for the line;
//  - a programmer that stays silent: the whole wait for it, and its CPU;
//  - a programmer that is killed in mid-transfer: how long the command takes to end after it,
//    and its CPU;
//  - four commands on four simulators at once, paced and unpaced, many rounds: how many failed.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/sim_process.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The command measured: this build's, or another (an older build to compare with) named in
// KTPROG_BENCH_CLI.
const std::string cli = std::getenv("KTPROG_BENCH_CLI")
                            ? std::getenv("KTPROG_BENCH_CLI")
                            : std::string(KTPROG_BIN_DIR) + "/ktprog-cli";

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A command started and not yet waited for; output to /dev/null.
struct Command {
    pid_t pid = -1;
    Clock::time_point start;
};

Command Start(const std::vector<std::string>& args) {
    Command c;
    std::vector<std::string> all = {cli};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    c.start = Clock::now();
    if (posix_spawn(&c.pid, cli.c_str(), &actions, nullptr, argv.data(), environ) != 0) c.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return c;
}

struct Ended {
    int exitCode = -1;
    double wallS = 0;
    double cpuS = 0;  // user and system time of the command
};

Ended Wait(const Command& c) {
    Ended e;
    if (c.pid < 0) return e;
    int status = 0;
    rusage usage{};
    while (wait4(c.pid, &status, 0, &usage) < 0) {
    }
    e.wallS = SecondsSince(c.start);
    e.cpuS = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
             usage.ru_stime.tv_usec / 1e6;
    e.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return e;
}

struct Spread {
    double median, low, high;
};
Spread SpreadOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

std::string Map884(TempDir& dir) {
    std::string text = "\x02\nKT5530A\nbench*\nQF884*\nL00000 ";
    for (int n = 0; n < 884; ++n) text += (n * 7 % 3 == 0) ? '1' : '0';
    return dir.Write("map.jed", text + "*\n");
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
            Ended e = Wait(
                Start({"-p", sim.LinkPath(), "-b", std::to_string(rate), "-t", "2", "auto", map}));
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
    Ended e = Wait(Start({"-p", sim.LinkPath(), "-t", "0", "blank"}));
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
        Command c = Start({"-p", sim.LinkPath(), "-t", "2", "blank"});
        if (!sim.WaitForLogLine("command R read", 10000)) return;
        ::kill(sim.Pid(), SIGKILL);
        auto killed = Clock::now();
        Ended e = Wait(c);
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

void FourAtOnce(TempDir& dir, int rounds) {
    std::string map = Map884(dir);
    std::printf("four ktprog-cli auto on four simulators at once, %d rounds each\n", rounds);
    for (bool pace : {true, false}) {
        int failed = 0, runs = 0;
        std::vector<double> wall;
        for (int r = 0; r < rounds; ++r) {
            std::vector<std::unique_ptr<SimProcess>> sims;
            std::vector<Command> commands;
            for (int p = 0; p < 4; ++p) {
                sims.push_back(std::make_unique<SimProcess>());
                std::vector<std::string> options = {"--rate", "9600"};
                if (pace) options.push_back("--pace");
                if (!sims.back()->Start(options)) return;
            }
            for (int p = 0; p < 4; ++p)
                commands.push_back(
                    Start({"-p", sims[p]->LinkPath(), "-b", "57600", "-t", "2", "auto", map}));
            for (const Command& c : commands) {
                Ended e = Wait(c);
                failed += e.exitCode != 0;
                ++runs;
                wall.push_back(e.wallS);
            }
        }
        Spread w = SpreadOf(wall);
        std::printf("%-8s %d of %d failed; wall %.3f s (%.3f - %.3f)\n", pace ? "paced" : "unpaced",
                    failed, runs, w.median, w.low, w.high);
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
