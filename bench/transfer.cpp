// Transfer benchmark. Runs Auto (blank check, program, verify) on a blank chip in ktprog-sim:
//  - paced: the simulator spends each byte's real line time; the operations' time is compared
//    with the line-time limit, every byte of the lockstep exchange at 10 bits (the operations
//    themselves prescribe no timed waits: their pauses follow only an answer that did not come);
//  - unpaced: compared with a raw pseudo-terminal round trip (one byte out, one back, between two
//    processes) measured in the same run, times the exchange's round trips.
// The exchange's byte count is checked against the bytes the paced simulator counted itself.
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
#include "catalogue/fuse_map.h"
#include "catalogue/layout.h"
#include "link/bringup.h"
#include "link/protocol.h"
#include "link/serial_port.h"
#include "operations/counter_field.h"
#include "operations/transfers.h"
#include "support/sim_process.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The CPU time this process has spent, in milliseconds.
double CpuMs() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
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
    double cpuMs = 0;  // what the three operations cost the processor
    Exchange exchange = {0, 0};
    // What the paced simulator reported at its end: the bytes it took and sent, and how late its
    // bytes went out on average; -1 when it reported nothing.
    long simBytes = -1;
    double simLateUs = -1;
    double TotalMs() const { return blankMs + programMs + verifyMs; }
};

// Reads the paced simulator's closing log line into `run`.
void TakePaceSummary(const SimProcess& sim, Run& run) {
    for (const std::string& line : sim.LogLines()) {
        long in = 0, out = 0;
        double late = 0;
        if (std::sscanf(line.c_str(), "pace: %ld bytes in, %ld out, out on average %lf", &in, &out,
                        &late) == 3) {
            run.simBytes = in + out;
            run.simLateUs = late;
        }
    }
}

const DeviceType& TypeOf(int type) {
    return builtInCatalogue.manufacturers[0].types[type];
}

int BaudIndexOf(int rate) {
    for (int i = 0; i < baudCount; ++i)
        if (baudRates[i] == rate) return i;
    return 3;
}

// Starts the simulator at `rate`, opens its line on `link` and brings the link up; false (said on
// stderr) when it failed.
bool StartAndConnect(SimProcess& sim, SerialLink& link, int rate, bool pace) {
    std::vector<std::string> options = {"--rate", std::to_string(rate)};
    if (pace) options.push_back("--pace");
    if (!sim.Start(options)) {
        std::fprintf(stderr, "bench_transfer: %s\n", sim.Error().c_str());
        return false;
    }
    if (OpenPort(link, sim.LinkPath()) != 1) {
        std::fprintf(stderr, "bench_transfer: cannot open %s\n", sim.LinkPath().c_str());
        return false;
    }
    LinkSettings settings;
    settings.baudIndex = static_cast<int16_t>(BaudIndexOf(rate));
    settings.activeBaudRate = rate;
    if (ConnectProgrammer(link, settings, settings.baudIndex) != LINK_UP) {
        std::fprintf(stderr, "bench_transfer: the simulator did not answer at %d\n", rate);
        ClosePort(link);
        return false;
    }
    return true;
}

// The bytes the bring-up alone puts on the line, as the paced simulator counts them: they are
// taken off its count of a run before that is held against the exchange's.
long BringUpBytes(int rate) {
    SimProcess sim;
    SerialLink link;
    if (!StartAndConnect(sim, link, rate, true)) return -1;
    // The identification's closing ESC must reach the simulator before the port is flushed.
    sim.WaitForLogLine("esc", 2000);
    ClosePort(link);
    sim.Stop();
    Run run;
    TakePaceSummary(sim, run);
    return run.simBytes;
}

Run RunAuto(int type, int rate, bool pace) {
    Run run;
    Selection selection;
    selection.SelectType(static_cast<int16_t>(type));
    FuseMap map;
    AllocateBuffers(map);
    ClearBuffers(map);
    SetGeometry(map, selection);
    const FuseGeometry& geometry = map.fuseGeometry;
    std::mt19937 random(static_cast<unsigned>(type * 7 + rate));
    for (int n = 0; n < geometry.totalFuses; ++n) map.FuseBuffer[n] = random() % 2 ? '1' : '0';
    map.checksum = ComputeChecksum(map);

    SimProcess sim;
    SerialLink link;
    if (!StartAndConnect(sim, link, rate, pace)) return run;
    Counter counter;
    const double cpuStart = CpuMs();
    auto start = Clock::now();
    const uint16_t blank = BlankCheckDevice(link, map, counter).result;
    run.blankMs = MsSince(start);
    start = Clock::now();
    const uint16_t program = ProgramDevice(link, map, counter).result;
    run.programMs = MsSince(start);
    start = Clock::now();
    const uint16_t verify = VerifyDevice(link, map, counter).result;
    run.verifyMs = MsSince(start);
    run.cpuMs = CpuMs() - cpuStart;
    ClosePort(link);
    sim.Stop();
    TakePaceSummary(sim, run);
    run.ok = blank == OPERATION_OK && program == OPERATION_OK && verify == OPERATION_OK;
    if (!run.ok)
        std::fprintf(stderr, "bench_transfer: results blank %u program %u verify %u\n", blank,
                     program, verify);

    const long fuses = geometry.totalFuses;
    const long sent = static_cast<long>(ProgramPositions(*map.type).size());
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

// The barest lockstep reader against a paced simulator at `rate`: one write, one poll and one
// read per fuse of a read transfer, the program's own pattern. The time it takes beyond the line
// time, per answer awaited, is what this machine adds to every answer (the pseudo-terminal's
// delivery both ways, waking a reader that slept through the line time); -1 when it failed.
double BareExcessUs(int rate, int trips) {
    SimProcess sim;
    if (!sim.Start({"--rate", std::to_string(rate), "--pace"})) return -1;
    int fd = ::open(sim.LinkPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    termios t;
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::cfsetspeed(&t, rate == 9600 ? B9600 : B57600);  // the two rates measured
    ::tcsetattr(fd, TCSANOW, &t);
    auto exchange = [fd](const void* out, size_t size) {
        uint8_t in = 0;
        if (::write(fd, out, size) != static_cast<ssize_t>(size)) return -1;
        pollfd p = {fd, POLLIN, 0};
        while (::poll(&p, 1, 1000) == 1)
            if (::read(fd, &in, 1) == 1) return int{in};
        return -1;
    };
    const uint8_t ack = ACK, esc = ESC, read = CMD_READ;
    double excessUs = -1;
    if (exchange("AT", 2) == CR && exchange(&read, 1) == ACK) {
        auto start = Clock::now();
        int n = 0;
        while (n < trips && exchange(&ack, 1) >= 0) ++n;
        const double us = MsSince(start) * 1000.0;
        exchange(&esc, 1);
        if (n == trips) excessUs = (us - trips * 2 * 10 * 1e6 / rate) / trips;
    }
    ::close(fd);
    return excessUs;
}

}  // namespace

int main(int argc, char** argv) {
    int repeat = argc > 1 ? std::atoi(argv[1]) : 1;
    if (repeat < 1) repeat = 1;

    std::printf("Auto (blank check, program, verify) on a blank chip in ktprog-sim\n\n");
    std::printf(
        "paced simulator: time over the line-time limit (bytes x 10 bits / rate)\n"
        "(each row the median of %d run%s by ratio)\n",
        repeat, repeat == 1 ? "" : "s");
    std::printf("%-8s %4s %5s %5s %5s %8s %8s %8s %8s %8s %6s %8s %8s %8s %6s%s\n", "type", "code",
                "rate", "bytes", "trips", "blank ms", "prog ms", "vrfy ms", "total ms", "limit ms",
                "ratio", "excess", "bare", "sim late", "CPU", repeat > 1 ? "  ratio range" : "");
    bool allOk = true;
    bool bytesDiffer = false;
    for (int rate : {57600, 9600}) {
        const long bringUp = BringUpBytes(rate);
        for (int type : {0, 2}) {
            struct Measured {
                Run run;
                double bareUs, limitMs, ratio;
            };
            std::vector<Measured> runs;
            for (int r = 0; r < repeat; ++r) {
                double bareUs = BareExcessUs(rate, 500);
                Run run = RunAuto(type, rate, true);
                allOk &= run.ok;
                double limitMs = run.exchange.bytes * 10.0 * 1000.0 / rate;
                runs.push_back({run, bareUs, limitMs, run.TotalMs() / limitMs});
                // The simulator saw exactly the exchange counted here, besides the bring-up.
                if (bringUp < 0 || run.simBytes - bringUp != run.exchange.bytes) {
                    std::fprintf(stderr,
                                 "bench_transfer: %s at %d: the simulator counted %ld bytes "
                                 "besides the bring-up's %ld, the limit %ld\n",
                                 TypeOf(type).name, rate, run.simBytes - bringUp, bringUp,
                                 run.exchange.bytes);
                    bytesDiffer = true;
                }
            }
            std::sort(runs.begin(), runs.end(),
                      [](const Measured& a, const Measured& b) { return a.ratio < b.ratio; });
            const Measured& m = runs[runs.size() / 2];
            const double excessUs =
                (m.run.TotalMs() - m.limitMs) * 1000.0 / m.run.exchange.roundTrips;
            char range[40] = "";
            if (repeat > 1)
                std::snprintf(range, sizeof range, "  %.3f - %.3f", runs.front().ratio,
                              runs.back().ratio);
            std::printf(
                "%-8s %4d %5d %5ld %5ld %8.1f %8.1f %8.1f %8.1f %8.1f %6.3f %5.0f us %5.0f us "
                "%5.1f us %5.1f%%%s%s\n",
                TypeOf(type).name, TypeOf(type).deviceCode, rate, m.run.exchange.bytes,
                m.run.exchange.roundTrips, m.run.blankMs, m.run.programMs, m.run.verifyMs,
                m.run.TotalMs(), m.limitMs, m.ratio, excessUs, m.bareUs, m.run.simLateUs,
                100.0 * m.run.cpuMs / m.run.TotalMs(), range, m.run.ok ? "" : "  (failed)");
        }
    }
    std::printf(
        "excess: the time beyond the line time per answer awaited. bare: the same for the barest\n"
        "reader (one write, one poll, one read per answer) against the same paced simulator, "
        "just\n"
        "before each run: what this machine adds to every answer, as the simulator can hold an\n"
        "answer back to its line time but never send it sooner. sim late: how late the\n"
        "simulator's bytes left on average. CPU: the processor's share of the operations' time\n"
        "(goal <= 10%%; a wait sleeps in the kernel).\n"
        "goal for the ratio: <= 1.10 at 57600 and <= 1.03 at 9600, or within 1.03 of what the\n"
        "bare reader's excess alone gives where this machine's wake-up latency exceeds that.\n");
    if (bytesDiffer)
        std::printf("(the simulator counted other bytes than the limit holds: see stderr)\n");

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
            std::printf("%-10s %4d %7ld %11.1f %10.1f %10.1f %6.3f\n", TypeOf(type).name,
                        TypeOf(type).deviceCode, m.trips, m.rawUs, m.limitMs, m.totalMs, m.ratio);
        }
    return allOk ? 0 : 1;
}
