// A programmer that pauses, freezes or leaves out the closing byte, through whole ktprog-cli
// commands (and, for the closing byte, the operations on one link) against ktprog-sim:
//  - a tally of auto runs on a programmer that pauses 0.6 s after each step (each transfer and
//    the rate switch), at each of the four rates in turn: a pause costs time, so every failure
//    in it is a false one;
//  - the same with random pauses (0.05 to 0.75 s after about one byte in 400, anywhere), each run
//    with a seed of its own;
//  - a programmer that freezes (stopped for good) in the middle of a read, a blank check, a program
//    and a verify: how long after the freeze the command says that it stopped answering, and how
//    long until the command has ended;
//  - a programmer that never sends the byte that closes a transfer: five reads on one link one
//    after the other, each timed, and a whole auto, beside a programmer that sends it.
//   bench_pauses [PAUSED_RUNS [RANDOM_RUNS [REPEAT]]]   (default 100, 50 and 5)
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "catalogue/catalogue.h"
#include "catalogue/fuse_map.h"
#include "link/protocol.h"
#include "link/serial_port.h"
#include "operations/counter_field.h"
#include "operations/transfers.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

const int RATES[] = {9600, 57600, 19200, 28800};

// Auto runs on a fresh simulator each, started with the options `simOptions` gives for the run.
void Tally(const char* title, const std::string& map, int runs,
           const std::function<std::vector<std::string>(int run)>& simOptions) {
    int failed = 0;
    std::vector<double> wall;
    std::string firstFailure;
    for (int r = 0; r < runs; ++r) {
        SimProcess sim;
        if (!sim.Start(simOptions(r))) {
            std::printf("the simulator did not start: %s\n", sim.Error().c_str());
            return;
        }
        const int rate = RATES[r % 4];
        EndedCommand e = WaitFor(
            StartCli({"-p", sim.LinkPath(), "-b", std::to_string(rate), "-t", "2", "auto", map}));
        wall.push_back(e.wallS);
        if (e.exitCode != 0) {
            ++failed;
            if (firstFailure.empty())
                firstFailure = "run " + std::to_string(r + 1) + " at " + std::to_string(rate) +
                               " baud, exit " + std::to_string(e.exitCode) + ":\n" + e.output;
        }
    }
    const Spread w = SpreadOf(wall);
    std::printf("%s: %d of %d runs failed; wall %.2f s (%.2f - %.2f)\n", title, failed, runs,
                w.median, w.low, w.high);
    if (!firstFailure.empty()) std::printf("the first that failed, %s", firstFailure.c_str());
}

// Waits until the file at `path` holds `text`, or `timeoutS` has passed: whether it does.
bool WaitForText(const std::string& path, const std::string& text, double timeoutS) {
    const auto start = Clock::now();
    while (SecondsSince(start) < timeoutS) {
        if (ReadFile(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// A programmer stopped for good a third of a second into the transfer that `logLine` begins.
void FrozenRow(const char* what, const std::vector<std::string>& command, const char* logLine,
               int repeat) {
    std::vector<double> reported, ended;
    int unreported = 0;
    for (int r = 0; r < repeat; ++r) {
        SimProcess sim;
        if (!sim.Start({"--rate", "9600", "--pace"})) return;
        std::vector<std::string> args = {"-p", sim.LinkPath(), "-b", "9600", "-t", "2"};
        args.insert(args.end(), command.begin(), command.end());
        StartedCommand c = StartCli(args);
        if (!sim.WaitForLogLine(logLine, 20000)) {
            std::printf("%s: the transfer did not begin\n", what);
            WaitFor(c);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::kill(sim.Pid(), SIGSTOP);
        const auto frozen = Clock::now();
        if (WaitForText(c.outputPath, "stopped answering", 30))
            reported.push_back(SecondsSince(frozen));
        else
            ++unreported;
        WaitFor(c);
        ended.push_back(SecondsSince(frozen));
        ::kill(sim.Pid(), SIGCONT);
    }
    const Spread a = SpreadOf(reported), b = SpreadOf(ended);
    std::printf(
        "frozen in %-12s reported after %.3f s (%.3f - %.3f), the command ended after "
        "%.3f s (%.3f - %.3f)%s\n",
        what, a.median, a.low, a.high, b.median, b.low, b.high,
        unreported ? ("; " + std::to_string(unreported) + " never said so").c_str() : "");
}

class Counter : public CounterField {
  public:
    void Paint(const char*, int) override {}
};

// Five reads of an 884-fuse chip on one link, each timed.
void ClosingByteReads(const std::vector<std::string>& simOptions, const char* title) {
    SimProcess sim;
    if (!sim.Start(simOptions)) return;
    SerialLink link;
    if (OpenPort(link, sim.LinkPath()) != 1 || SetLine(link, 0xFF16) != 1) {
        std::printf("cannot open %s\n", sim.LinkPath().c_str());
        return;
    }
    Selection selection;
    selection.SelectType(2);
    FuseMap map;
    AllocateBuffers(map);
    ClearBuffers(map);
    SetGeometry(map, selection);
    Counter counter;
    std::printf("%-30s", title);
    double total = 0;
    for (int n = 0; n < 5; ++n) {
        const auto start = Clock::now();
        const uint16_t result =
            ReadDevice(link, map, ReadInto::ReadBackBuffer, READ_RETRIES_READBACK, counter).result;
        const double s = SecondsSince(start);
        total += s;
        std::printf(" %6.3f%s", s, result == OPERATION_OK ? "" : " (failed)");
    }
    std::printf("   total %.3f s\n", total);
}

void ClosingByteAuto(const std::string& map, int repeat) {
    for (bool missing : {false, true}) {
        std::vector<double> wall;
        int failed = 0;
        for (int r = 0; r < repeat; ++r) {
            SimProcess sim;
            std::vector<std::string> options = {"--rate", "9600"};
            if (missing) options.push_back("--no-closing-byte");
            if (!sim.Start(options)) return;
            EndedCommand e =
                WaitFor(StartCli({"-p", sim.LinkPath(), "-b", "9600", "-t", "2", "auto", map}));
            wall.push_back(e.wallS);
            failed += e.exitCode != 0;
        }
        const Spread w = SpreadOf(wall);
        std::printf("auto (3 transfers), %-24s wall %.3f s (%.3f - %.3f), %d failed\n",
                    missing ? "no closing byte:" : "with its closing byte:", w.median, w.low,
                    w.high, failed);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int pausedRuns = argc > 1 ? std::max(0, std::atoi(argv[1])) : 100;
    const int randomRuns = argc > 2 ? std::max(0, std::atoi(argv[2])) : 50;
    const int repeat = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    TempDir dir;
    const std::string map = Map884(dir);

    std::printf(
        "auto on KT5530A (884 fuses), a fresh simulator each run, the rate 9600, 57600, "
        "19200, 28800 in turn\n");
    if (pausedRuns > 0)
        Tally("paused 0.6 s after each step", map, pausedRuns, [](int) {
            return std::vector<std::string>{"--pause-after-step", "0.6"};
        });
    if (randomRuns > 0)
        Tally("random pauses (seed = the run's number)", map, randomRuns, [](int run) {
            return std::vector<std::string>{"--random-pauses", std::to_string(run + 1)};
        });
    std::printf("goal: none failed\n\n");

    std::printf("a programmer stopped for good in mid-transfer (paced, 9600 baud), %d times each\n",
                repeat);
    FrozenRow("a read", {"read", "-o", dir.File("read.jed")}, "command R read", repeat);
    FrozenRow("a blank", {"blank"}, "command R read", repeat);
    FrozenRow("a program", {"program", map}, "command P program", repeat);
    FrozenRow("a verify", {"verify", map}, "command R read", repeat);
    std::printf("goal: reported within about 1.5 s in every step\n\n");

    std::printf("a programmer that never sends the closing byte (9600 baud, unpaced)\n");
    std::printf("%-30s each of five reads on one link, s\n", "");
    ClosingByteReads({"--rate", "9600"}, "with its closing byte:");
    ClosingByteReads({"--rate", "9600", "--no-closing-byte"}, "no closing byte:");
    ClosingByteAuto(map, repeat);
    std::printf("goal: the missing byte waited for once per link\n");
    return 0;
}
