// Several programmers at once: the wall time of `auto` on four and on eight ports from one
// ktprog-cli, and on eight ports from eight ktprog-cli side by side, next to the same command on
// one port; each port a paced simulator at 57600 baud with a blank KT5530A (884 fuses) in its
// socket. The kinds take turns within every round, so a change of the machine's load meanwhile
// falls on all of them alike; each round's ratio is taken against that round's one port.
// Medians and spread over the rounds; never fails.
// Run: bench_multi_port [rounds]   (default 5)

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

namespace {

struct Kind {
    const char* name;
    int ports;
    bool processPerPort;  // one ktprog-cli per port instead of one for all
};
const Kind kinds[] = {
    {"1 port", 1, false},
    {"4 ports, one command", 4, false},
    {"8 ports, one command", 8, false},
    {"8 ports, 8 commands", 8, true},
};

// `auto` on fresh paced simulators: the time from the first command's start to the last one's
// end, and whether every command passed.
struct Round {
    double wallS = 0;
    double cpuS = 0;
    bool passed = false;
};

Round AutoOn(const Kind& kind, const std::string& map) {
    std::vector<std::unique_ptr<SimProcess>> sims;
    for (int p = 0; p < kind.ports; ++p) {
        sims.push_back(std::make_unique<SimProcess>());
        if (!sims.back()->Start({"--rate", "9600", "--pace"})) return {};
    }
    const std::vector<std::string> tail = {"-b", "57600", "-t", "2", "-q", "auto", map};
    std::vector<StartedCommand> commands;
    if (kind.processPerPort) {
        for (auto& sim : sims) {
            std::vector<std::string> args = {"-p", sim->LinkPath()};
            args.insert(args.end(), tail.begin(), tail.end());
            commands.push_back(StartCli(args));
        }
    } else {
        std::vector<std::string> args;
        for (auto& sim : sims) args.insert(args.end(), {"-p", sim->LinkPath()});
        args.insert(args.end(), tail.begin(), tail.end());
        commands.push_back(StartCli(args));
    }
    Round round;
    round.passed = true;
    for (const StartedCommand& c : commands) {
        EndedCommand e = WaitFor(c);
        round.passed = round.passed && e.exitCode == 0;
        round.cpuS += e.cpuS;
        const double end =
            std::chrono::duration<double>(c.start - commands.front().start).count() + e.wallS;
        if (end > round.wallS) round.wallS = end;
        if (e.exitCode != 0) std::fprintf(stderr, "%s", e.output.c_str());
    }
    return round;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    if (rounds < 1) rounds = 1;
    TempDir dir;
    std::string map = Map884(dir);
    std::printf(
        "ktprog-cli auto (KT5530A, 884 fuses) on paced simulators at 57600 baud, %d rounds, the "
        "kinds in turns\n",
        rounds);
    const size_t count = sizeof kinds / sizeof kinds[0];
    std::vector<std::vector<double>> wall(count), cpu(count), ratio(count);
    std::vector<int> failed(count, 0);
    for (int r = 0; r < rounds; ++r) {
        std::vector<Round> results;
        for (const Kind& kind : kinds) results.push_back(AutoOn(kind, map));
        for (size_t k = 0; k < count; ++k) {
            failed[k] += !results[k].passed;
            wall[k].push_back(results[k].wallS);
            cpu[k].push_back(results[k].cpuS);
            if (results[0].wallS > 0) ratio[k].push_back(results[k].wallS / results[0].wallS);
        }
    }
    std::printf("%-22s %24s %22s %22s %5s\n", "", "wall s (min - max)", "CPU s (min - max)",
                "/ 1 port (min - max)", "fail");
    for (size_t k = 0; k < count; ++k) {
        Spread w = SpreadOf(wall[k]), c = SpreadOf(cpu[k]), q = SpreadOf(ratio[k]);
        std::printf("%-22s %8.3f (%.3f - %.3f) %7.3f (%.3f - %.3f) %7.3f (%.3f - %.3f) %5d\n",
                    kinds[k].name, w.median, w.low, w.high, c.median, c.low, c.high, q.median,
                    q.low, q.high, failed[k]);
    }
    std::printf("goal: several ports within 1.1 times one port\n");
    return 0;
}
