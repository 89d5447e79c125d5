// Transfer benchmark. Runs Auto (blank check, program, verify) on a blank chip in ktprog-sim:
//  - paced: the simulator spends each byte's real line time; the operations' time is compared
//    with the line-time limit, every byte of the lockstep exchange at 10 bits;
//  - unpaced: compared with a raw pseudo-terminal round trip (one byte out, one back, between two
//    processes) measured in the same run, times the exchange's round trips.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/fuse_buffer.h"
#include "link/bringup.h"
#include "link/serial_port.h"
#include "operations/counter_field.h"
#include "operations/transfers.h"
#include "support/sim_process.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Paints into a small text, as a progress line would.
class Counter : public CounterField {
  public:
    void Paint(const char* text, int length) override { shown.assign(text, length); }
    std::string shown;
};

struct Exchange {
    long bytes;       // on the line, both directions
    long roundTrips;  // answers awaited
};

// The select command: "AT", CR, 's', code.
constexpr Exchange SELECT = {5, 1};

// A read: select; "AT", CR, 'R', ACK; ACK and a fuse per fuse; ESC and the closing byte.
Exchange ReadExchange(long fuses) {
    return {SELECT.bytes + 5 + 2 * fuses + 2, 4 + fuses};
}
// A program transfer: select; "AT", CR, 'P', ACK; a byte and its ACK each; ESC and the closing
// byte.
Exchange ProgramExchange(long sent) {
    return {SELECT.bytes + 5 + 2 * sent + 2, 4 + sent};
}

struct Run {
    bool ok = false;
    double blankMs = 0, programMs = 0, verifyMs = 0;
    Exchange exchange = {0, 0};
    double TotalMs() const { return blankMs + programMs + verifyMs; }
};

int BaudIndexOf(int rate) {
    for (int i = 0; i < baudCount; ++i)
        if (baudRates[i] == rate) return i;
    return 3;
}

Run RunAuto(int type, int rate, bool pace) {
    Run run;
    manufacturers[0].selectedType = static_cast<int16_t>(type);
    ClearBuffers();
    SetGeometry();
    std::mt19937 random(static_cast<unsigned>(type * 7 + rate));
    for (int n = 0; n < fuseGeometry.totalFuses; ++n) FuseBuffer[n] = random() % 2 ? '1' : '0';
    ComputeChecksum();

    SimProcess sim;
    std::vector<std::string> options = {"--rate", std::to_string(rate)};
    if (pace) options.push_back("--pace");
    if (!sim.Start(options)) {
        std::fprintf(stderr, "bench_transfer: %s\n", sim.Error().c_str());
        return run;
    }
    if (OpenPort(2) != 1) {
        std::fprintf(stderr, "bench_transfer: cannot open %s\n", sim.LinkPath().c_str());
        return run;
    }
    linkSettings.baudIndex = static_cast<int16_t>(BaudIndexOf(rate));
    Counter counter;
    if (ConnectProgrammer(linkSettings.baudIndex) != 0) {
        std::fprintf(stderr, "bench_transfer: the simulator did not answer at %d\n", rate);
        ClosePort();
        return run;
    }
    auto start = Clock::now();
    uint16_t blank = BlankCheckDevice(counter);
    run.blankMs = MsSince(start);
    start = Clock::now();
    uint16_t program = ProgramDevice(counter);
    run.programMs = MsSince(start);
    start = Clock::now();
    uint16_t verify = VerifyDevice(counter);
    run.verifyMs = MsSince(start);
    ClosePort();
    run.ok = blank == 0 && program == 0 && verify == 0;
    if (!run.ok)
        std::fprintf(stderr, "bench_transfer: results blank %u program %u verify %u\n", blank,
                     program, verify);

    const long fuses = fuseGeometry.totalFuses;
    const long sent = fuseGeometry.deviceCode == 28 ? fuseGeometry.arraySize + 6 * 80 : fuses;
    Exchange read = ReadExchange(fuses), write = ProgramExchange(sent);
    run.exchange = {2 * read.bytes + write.bytes, 2 * read.roundTrips + write.roundTrips};
    return run;
}

// One byte out and one back between this process and an echoing child over a raw
// pseudo-terminal: the floor of any lockstep exchange on one.
double RawRoundTripUs(int count) {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return 0;
    int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    termios t;
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
    pid_t child = ::fork();
    if (child == 0) {
        ::close(slave);
        uint8_t byte;
        while (::read(master, &byte, 1) == 1)
            if (::write(master, &byte, 1) != 1) break;
        _exit(0);
    }
    ::fcntl(slave, F_SETFL, O_NONBLOCK);
    uint8_t byte = 0x55;
    // The median of several batches, so that a moment of load elsewhere does not set the floor.
    std::vector<double> batches;
    for (int b = 0; b < 9; ++b) {
        auto start = Clock::now();
        for (int i = 0; i < count; ++i) {
            if (::write(slave, &byte, 1) != 1) break;
            pollfd p = {slave, POLLIN, 0};
            while (::poll(&p, 1, 1000) == 1 && ::read(slave, &byte, 1) != 1) {
            }
        }
        batches.push_back(MsSince(start) * 1000.0 / count);
    }
    std::sort(batches.begin(), batches.end());
    double us = batches[batches.size() / 2];
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
    ::close(slave);
    ::close(master);
    return us;
}

// How late an absolute clock_nanosleep wakes on this machine: the paced simulator sleeps twice
// per round trip (the byte in, the answer out), so this sets the floor of its excess.
double SleepOvershootUs(int64_t sleepNs) {
    std::vector<double> late;
    for (int i = 0; i < 200; ++i) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        int64_t deadline = now.tv_sec * 1000000000LL + now.tv_nsec + sleepNs;
        timespec until = {static_cast<time_t>(deadline / 1000000000),
                          static_cast<long>(deadline % 1000000000)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
        clock_gettime(CLOCK_MONOTONIC, &now);
        late.push_back((now.tv_sec * 1000000000LL + now.tv_nsec - deadline) / 1000.0);
    }
    std::sort(late.begin(), late.end());
    return late[late.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int repeat = argc > 1 ? std::atoi(argv[1]) : 1;
    if (repeat < 1) repeat = 1;
    if (!AllocateFuseBuffer() || !AllocateReadBackBuffer()) return 1;

    std::printf("Auto (blank check, program, verify) on a blank chip in ktprog-sim\n\n");
    std::printf(
        "paced simulator: time over the line-time limit (bytes x 10 bits / rate), goal <= 1.05\n");
    std::printf("%-10s %4s %6s %6s %9s %9s %9s %10s %10s %6s %12s\n", "type", "code", "rate",
                "bytes", "blank ms", "prog ms", "verify ms", "total ms", "limit ms", "ratio",
                "excess/trip");
    bool allOk = true;
    for (int type : {0, 2})
        for (int rate : {57600, 9600})
            for (int r = 0; r < repeat; ++r) {
                Run run = RunAuto(type, rate, true);
                allOk &= run.ok;
                double limitMs = run.exchange.bytes * 10.0 * 1000.0 / rate;
                double excessUs = (run.TotalMs() - limitMs) * 1000.0 / run.exchange.roundTrips;
                std::printf("%-10s %4d %6d %6ld %9.1f %9.1f %9.1f %10.1f %10.1f %6.3f %9.0f us%s\n",
                            manufacturers[0].types[type].name, fuseGeometry.deviceCode, rate,
                            run.exchange.bytes, run.blankMs, run.programMs, run.verifyMs,
                            run.TotalMs(), limitMs, run.TotalMs() / limitMs, excessUs,
                            run.ok ? "" : "  (failed)");
            }
    std::printf(
        "(clock_nanosleep wakes %.0f us late here, median; the paced simulator sleeps twice "
        "per round trip)\n",
        SleepOvershootUs(173000));

    std::printf(
        "\nunpaced simulator: time over (round trips x raw pseudo-terminal round trip), goal <= "
        "1.5\n"
        "(each row the median of five runs, the raw round trip measured before each)\n");
    std::printf("%-10s %4s %7s %11s %10s %10s %6s\n", "type", "code", "trips", "raw rtt us",
                "limit ms", "total ms", "ratio");
    for (int type : {0, 2})
        for (int r = 0; r < repeat; ++r) {
            struct Measured {
                double rawUs, limitMs, totalMs, ratio;
                long trips;
            };
            std::vector<Measured> runs;
            for (int i = 0; i < 5; ++i) {
                double rawUs = RawRoundTripUs(500);
                Run run = RunAuto(type, 57600, false);
                allOk &= run.ok;
                double limitMs = run.exchange.roundTrips * rawUs / 1000.0;
                runs.push_back({rawUs, limitMs, run.TotalMs(), run.TotalMs() / limitMs,
                                run.exchange.roundTrips});
            }
            std::sort(runs.begin(), runs.end(),
                      [](const Measured& a, const Measured& b) { return a.ratio < b.ratio; });
            const Measured& m = runs[runs.size() / 2];
            std::printf("%-10s %4d %7ld %11.1f %10.1f %10.1f %6.3f\n",
                        manufacturers[0].types[type].name, fuseGeometry.deviceCode, m.trips,
                        m.rawUs, m.limitMs, m.totalMs, m.ratio);
        }
    FreeBuffers();
    return allOk ? 0 : 1;
}
