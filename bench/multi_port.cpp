// Several programmers from one ktprog-cli: the wall time of one `auto` on four ports at once
// next to the same command on one port, each port a paced simulator at 57600 baud with a blank
// KT5530A (884 fuses) in its socket. Medians and spread over the rounds; the ratio is what the
// extra ports cost.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

namespace {

// `auto` on `ports` fresh paced simulators at once, from one command.
EndedCommand AutoOn(int ports, const std::string& map) {
    std::vector<std::unique_ptr<SimProcess>> sims;
    std::vector<std::string> args;
    for (int p = 0; p < ports; ++p) {
        sims.push_back(std::make_unique<SimProcess>());
        if (!sims.back()->Start({"--rate", "9600", "--pace"})) return {};
        args.insert(args.end(), {"-p", sims.back()->LinkPath()});
    }
    args.insert(args.end(), {"-b", "57600", "-t", "2", "-q", "auto", map});
    return WaitFor(StartCli(args));
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    if (rounds < 1) rounds = 1;
    TempDir dir;
    std::string map = Map884(dir);
    std::printf(
        "ktprog-cli auto (KT5530A, 884 fuses) on paced simulators at 57600 baud, %d rounds\n",
        rounds);
    std::printf("%6s %24s %22s %5s\n", "ports", "wall s (min - max)", "CPU s (min - max)", "fail");
    double single = 0;
    for (int ports : {1, 4}) {
        std::vector<double> wall, cpu;
        int failed = 0;
        for (int r = 0; r < rounds; ++r) {
            EndedCommand e = AutoOn(ports, map);
            failed += e.exitCode != 0;
            wall.push_back(e.wallS);
            cpu.push_back(e.cpuS);
        }
        Spread w = SpreadOf(wall), c = SpreadOf(cpu);
        std::printf("%6d %8.3f (%.3f - %.3f) %7.3f (%.3f - %.3f) %5d\n", ports, w.median, w.low,
                    w.high, c.median, c.low, c.high, failed);
        if (ports == 1)
            single = w.median;
        else
            std::printf("4 ports / 1 port: %.3f (goal <= 1.2)\n", w.median / single);
    }
    return 0;
}
