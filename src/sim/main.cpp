// ktprog-sim: the programmer's side of the serial line, with a virtual chip in its socket, for
// testing and measuring the program without the hardware.
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <time.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "link/protocol.h"
#include "outcomes/exit_codes.h"
#include "sim/chip.h"
#include "sim/device.h"
#include "sim/line.h"
#include "sim/line_clock.h"

namespace {

constexpr int WANTED_NICE = -10;

volatile sig_atomic_t stopRequested = 0;
void RequestStop(int) {
    stopRequested = 1;
}

struct Options {
    std::string link;
    std::string port;
    int rate = 9600;
    std::string chip = "blank";
    std::string version = "1.05";
    bool silent = false;
    bool pace = false;
    bool log = false;
    double pauseAfterStep = 0;          // seconds
    std::optional<uint32_t> pauseSeed;  // random pauses, drawn from this seed
    std::vector<std::string> pauseAt;   // MOMENT:N:SECONDS
    bool dumpChip = false;
    std::string saveChip;
    sim::DeviceOptions device;
    int tray = 1;
    std::vector<std::string> stuckFuses, preprogrammed;
    std::vector<int> absent;
    std::string goneFor;  // CHIP:SECONDS
    double backAfterSeconds = 0;
};

std::string Hex2(uint8_t byte) {
    static const char digits[] = "0123456789ABCDEF";
    return std::string("0x") + digits[byte >> 4] + digits[byte & 0xF];
}

// "MAJ.MIN" with each part 0..255; "1.05" gives the bytes 1 and 5.
bool ParseVersion(const std::string& text, uint8_t& major, uint8_t& minor) {
    const size_t dot = text.find('.');
    if (dot == std::string::npos) return false;
    auto part = [](const std::string& digits, uint8_t& value) {
        if (digits.empty() || digits.size() > 3) return false;
        int n = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return false;
            n = n * 10 + (c - '0');
        }
        if (n > 255) return false;
        value = static_cast<uint8_t>(n);
        return true;
    };
    return part(text.substr(0, dot), major) && part(text.substr(dot + 1), minor);
}

int64_t NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void SleepUntilNs(int64_t deadline) {
    if (NowNs() >= deadline) return;
    timespec ts{static_cast<time_t>(deadline / 1000000000),
                static_cast<long>(deadline % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

// A simulated programmer answers the moment a byte comes, as the real one does, also while the
// machine is busy: it asks for a higher scheduling priority (a lower nice value) where it may and
// goes on at its own where it may not. Its sleeps end when asked, not up to 50 us later as the
// default timer slack lets them.
void KeepUp() {
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, 0);
    if (errno == 0 && now > WANTED_NICE) {
        rlimit limit{};
        // RLIMIT_NICE allows nice values down to 20 - its soft limit.
        const int lowest = getrlimit(RLIMIT_NICE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                               ? 20 - static_cast<int>(limit.rlim_cur)
                               : WANTED_NICE;
        if (setpriority(PRIO_PROCESS, 0, WANTED_NICE) != 0 && lowest < now)
            setpriority(PRIO_PROCESS, 0, std::max(lowest, WANTED_NICE));
    }
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

// A pause at the `count`th time (from 1) the device is at `moment`.
struct PauseAt {
    sim::Moment moment = sim::Moment::Attention;
    int count = 1;
    int64_t ns = 0;
};

// The pauses of a busy programmer: after each step of its work, at random moments, and at given
// moments of its work.
struct Pauses {
    int64_t afterStepNs = 0;
    std::optional<uint32_t> seed;
    std::vector<PauseAt> at;
};

// "attention:2:1.5": a pause of 1.5 s before the device answers its second attention. False for
// text of another form.
bool ReadPauseAt(const std::string& text, PauseAt& pause) {
    const std::pair<const char*, sim::Moment> moments[] = {{"attention:", sim::Moment::Attention},
                                                           {"rate-code:", sim::Moment::RateCode},
                                                           {"ident:", sim::Moment::IdentCharacter}};
    for (const auto& [name, moment] : moments) {
        if (text.rfind(name, 0) != 0) continue;
        int count = 0;
        double seconds = 0;
        char tail = 0;
        if (std::sscanf(text.c_str() + std::strlen(name), "%d:%lf%c", &count, &seconds, &tail) !=
                2 ||
            count < 1 || !(seconds > 0 && seconds <= 60))
            return false;
        pause = {moment, count, static_cast<int64_t>(seconds * 1e9 + 0.5)};
        return true;
    }
    return false;
}

// How often and how long the random pauses are: after about one byte in this many that the
// device handles, it takes nothing for a time drawn between the two bounds.
constexpr uint32_t RANDOM_PAUSE_ONE_IN = 400;
constexpr uint32_t RANDOM_PAUSE_MIN_MS = 50;
constexpr uint32_t RANDOM_PAUSE_MAX_MS = 750;

// The device's surroundings: the line with its two rates, the pacing, the pauses and the log.
class Runner : public sim::DeviceIo {
  public:
    Runner(sim::Line& line, int rate, bool pace, bool log, Pauses pauses)
        : line_(&line), rate_(rate), pace_(pace), log_(log), pauses_(pauses) {
        if (pauses_.seed) random_.seed(*pauses_.seed);
    }

    bool Disconnected() const { return disconnected_; }
    // A new line took the place of the one that went away; the device starts at its first rate.
    void LineBack(sim::Line& line, int rate) {
        line_ = &line;
        rate_ = rate;
        disconnected_ = false;
        computerRate_ = 0;
        rateCurrent_ = false;
    }

    // The bytes of one read from the line. They had reached the simulator by `arrivedNs`, and
    // the computer's end ran at `computerRate` (0: unknown) when they were read.
    void Received(const uint8_t* data, long count, int64_t arrivedNs, int computerRate,
                  sim::Device& device) {
        computerRate_ = computerRate;
        rateCurrent_ = true;
        for (long i = 0; i < count && !disconnected_; ++i) {
            // The computer's rate is read when the bytes are read, which on a busy machine can
            // be well after they were sent. The code of a rate command always left at the rate
            // the command came at (the computer moves its line only after it), so a computer
            // already at the new rate by then does not make it garbage.
            if (computerRate != 0 && computerRate != rate_ && !device.AwaitsRateCode()) {
                Log("not understood " + Hex2(data[i]));
                continue;
            }
            // The device handles the byte now, at the line time the byte is whole: only what it
            // sends is held back, to its own line time, so no wake-up of ours adds to the next.
            if (pace_) {
                clock_.Received(arrivedNs, rate_);
                ++bytesIn_;
            }
            device.Receive(data[i]);
            if (pauses_.seed && random_() % RANDOM_PAUSE_ONE_IN == 0) {
                const uint32_t spread = RANDOM_PAUSE_MAX_MS - RANDOM_PAUSE_MIN_MS + 1;
                const auto ms = static_cast<int64_t>(RANDOM_PAUSE_MIN_MS + random_() % spread);
                Pause(ms * 1000000);
            }
            // What came before a pause has waited on the line: its line time starts no earlier
            // than the pause's end.
            arrivedNs = std::max(arrivedNs, resumedNs_);
        }
    }

    void Send(uint8_t byte) override {
        if (disconnected_) return;
        if (pace_) {
            // The byte reaches the computer whole at the end of its line time; the rate is read
            // while it is on the line, in time the wait idles anyway.
            const int64_t arrives = clock_.Sent(rate_);
            computerRate_ = line_->ComputerRate();
            SleepUntilNs(arrives);
        } else if (!rateCurrent_) {
            computerRate_ = line_->ComputerRate();
            rateCurrent_ = true;
        }
        // At another rate the computer would see only garbage: nothing goes out.
        if (computerRate_ != 0 && computerRate_ != rate_) return;
        if (pace_) {
            const int64_t lateNs = NowNs() - clock_.LastSentNs();
            lateNsTotal_ += lateNs;
            lateNsWorst_ = std::max(lateNsWorst_, lateNs);
            ++bytesOut_;
        }
        line_->Write(byte);
    }

    // How well the pacing kept time, for the log at exit: a benchmark reads it to tell the
    // simulator's own lateness from the program's.
    std::string PaceSummary() const {
        char text[160];
        std::snprintf(text, sizeof text,
                      "pace: %ld bytes in, %ld out, out on average %.1f us late, at worst %.1f us",
                      bytesIn_, bytesOut_, bytesOut_ ? lateNsTotal_ / 1e3 / bytesOut_ : 0.0,
                      lateNsWorst_ / 1e3);
        return text;
    }

    void SwitchRate(int rate) override {
        rate_ = rate;
        line_->SetRate(rate);
    }

    void StepDone() override {
        if (pauses_.afterStepNs > 0) Pause(pauses_.afterStepNs);
    }

    void Before(sim::Moment moment) override {
        const int count = ++moments_[static_cast<size_t>(moment)];
        for (const PauseAt& p : pauses_.at)
            if (p.moment == moment && p.count == count) Pause(p.ns);
    }

    void Disconnect() override {
        if (pace_) SleepUntilNs(clock_.DeviceNs());  // the device has the byte only then
        line_->Close();
        disconnected_ = true;
    }

    void Log(const std::string& line) override {
        if (!log_) return;
        std::fputs(line.c_str(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        // The log may have kept us waiting: the computer's rate is read afresh for what follows.
        rateCurrent_ = false;
    }

  private:
    // The device takes nothing for `ns`: what the computer sends meanwhile waits on the line and
    // is handled afterwards, in order.
    void Pause(int64_t ns) {
        Log("pause " + std::to_string(ns / 1000000) + " ms");
        resumedNs_ = NowNs() + ns;
        SleepUntilNs(resumedNs_);
    }

    sim::Line* line_;
    int rate_;
    bool pace_;
    bool log_;
    Pauses pauses_;
    std::mt19937 random_;
    int64_t resumedNs_ = 0;         // the end of the last pause
    std::array<int, 3> moments_{};  // how often the device was at each moment
    bool disconnected_ = false;
    sim::LineClock clock_;
    // The computer's rate as last read. Unpaced, the reading of a batch serves its answers until a
    // log line (which may have kept us waiting); paced, each answer reads it during its wait.
    int computerRate_ = 0;
    bool rateCurrent_ = false;
    long bytesIn_ = 0;
    long bytesOut_ = 0;
    int64_t lateNsTotal_ = 0;
    int64_t lateNsWorst_ = 0;
};

// "board.jed" and chip 3 of a tray: "board-3.jed".
std::string NumberedPath(const std::string& path, size_t number) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    const size_t at =
        dot == std::string::npos || (slash != std::string::npos && dot < slash) ? path.size() : dot;
    return path.substr(0, at) + "-" + std::to_string(number) + path.substr(at);
}

int Serve(const Options& options, sim::Tray& tray, sigset_t& runMask) {
    std::unique_ptr<sim::Line> line;
    try {
        line = options.link.empty() ? sim::OpenSerialPort(options.port, options.rate)
                                    : sim::OpenPseudoTerminal(options.link, options.rate);
    } catch (const sim::LineError& e) {
        std::fprintf(stderr, "ktprog-sim: %s\n", e.what());
        return 1;
    }
    KeepUp();
    Pauses pauses;
    pauses.afterStepNs = static_cast<int64_t>(options.pauseAfterStep * 1e9 + 0.5);
    pauses.seed = options.pauseSeed;
    for (const std::string& text : options.pauseAt) {
        PauseAt pause;
        ReadPauseAt(text, pause);  // checked with the options
        pauses.at.push_back(pause);
    }
    Runner runner(*line, options.rate, options.pace, options.log, pauses);
    sim::Device device(options.device, tray, runner);
    runner.Log("listening on " + (options.link.empty() ? options.port : options.link));

    int status = 0;
    uint8_t data[256];
    bool comesBack = options.backAfterSeconds > 0;
    for (;;) {
        if (stopRequested) break;
        if (runner.Disconnected()) {
            if (!comesBack) break;
            comesBack = false;
            // The adaptor is out for a while, then a line is there again on the same path.
            const int64_t ms = static_cast<int64_t>(options.backAfterSeconds * 1000 + 0.5);
            timespec away{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
            line.reset();
            if (ppoll(nullptr, 0, &away, &runMask) < 0 && stopRequested) break;
            try {
                line = sim::OpenPseudoTerminal(options.link, options.rate);
            } catch (const sim::LineError& e) {
                std::fprintf(stderr, "ktprog-sim: %s\n", e.what());
                status = 1;
                break;
            }
            runner.LineBack(*line, options.rate);
            device.LineBack();
            runner.Log("back on " + options.link);
            continue;
        }
        pollfd p{line->Fd(), POLLIN, 0};
        // Stop signals are let through only while waiting here, so none is missed.
        const int ready = ppoll(&p, 1, nullptr, &runMask);
        if (ready < 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "ktprog-sim: waiting for the line failed: %s\n",
                         std::strerror(errno));
            status = 1;
            break;
        }
        // The bytes came no later than now, so their line time starts here at the latest.
        const int64_t arrivedNs = options.pace ? NowNs() : 0;
        const long count = line->Read(data, sizeof data);
        if (count < 0) {
            std::fprintf(stderr, "ktprog-sim: the line failed: %s\n", std::strerror(errno));
            status = 1;
            break;
        }
        if (count == 0) continue;
        if (options.silent) continue;
        // One reading of the computer's rate serves the whole batch.
        runner.Received(data, count, arrivedNs, line->ComputerRate(), device);
    }

    if (options.pace) runner.Log(runner.PaceSummary());
    const sim::ChipGeometry geometry =
        device.SelectedGeometry().value_or(sim::GeometryForCode(0, options.device.extraTypes));
    // Every chip of the tray: one alone as "chip FUSES", several as "chip N FUSES".
    for (size_t i = 0; i < tray.Size(); ++i) {
        const sim::Chip& chip = tray[i];
        const std::string fuses =
            chip.Absent() ? std::string("absent") : chip.Text(geometry.TotalFuses());
        if (options.dumpChip) {
            if (tray.Size() == 1)
                std::printf("chip %s\n", fuses.c_str());
            else
                std::printf("chip %zu %s\n", i + 1, fuses.c_str());
            std::fflush(stdout);
        }
        if (!options.saveChip.empty() && !chip.Absent()) {
            const std::string path =
                tray.Size() == 1 ? options.saveChip : NumberedPath(options.saveChip, i + 1);
            std::string error;
            if (!chip.Save(path, geometry, error)) {
                std::fprintf(stderr, "ktprog-sim: cannot write %s: %s\n", path.c_str(),
                             error.c_str());
                status = 1;
            }
        }
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    options.device.ident = identificationText;

    CLI::App app{"ktprog-sim: a simulated programmer with a virtual chip in its socket"};
    auto* link =
        app.add_option("--link", options.link, "create a pseudo-terminal and link PATH to it")
            ->type_name("PATH");
    auto* port = app.add_option("--port", options.port, "use a real serial port instead")
                     ->type_name("DEVICE");
    link->excludes(port);
    port->excludes(link);
    app.add_option("--rate", options.rate, "starting rate (57600, 28800, 19200 or 9600)")
        ->check(CLI::IsMember({57600, 28800, 19200, 9600}));
    app.add_option("--chip", options.chip, "the chip's fuses: blank or a JEDEC file")
        ->type_name("blank|FILE");
    app.add_option("--ident", options.device.ident, "the identification text it sends");
    app.set_version_flag("--version", std::string("ktprog-sim ") + KTPROG_VERSION);
    app.add_option("--driver-version", options.version, "the driver version it reports (MAJ.MIN)")
        ->type_name("MAJ.MIN");
    app.add_flag("--silent", options.silent, "never answer anything");
    app.add_option("--refuse-at", options.device.refuseAt,
                   "answer the program transfer's data byte at this position with NAK")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--quiet-at", options.device.quietAt,
                   "stop answering a read from this fuse on until the next attention")
        ->check(CLI::NonNegativeNumber);
    app.add_flag("--no-closing-byte", options.device.noClosingByte,
                 "send no closing byte after a read or program transfer");
    app.add_option("--disconnect-at", options.device.disconnectAt,
                   "close the line for good at this fuse or position of a transfer")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--gone-for", options.goneFor,
                   "pull the adaptor during chip CHIP's program transfer: the line goes away, "
                   "and a new one is linked at the same path SECONDS later")
        ->type_name("CHIP:SECONDS");
    app.add_option("--freeze-at", options.device.freezeAt,
                   "hang at this fuse or position of a transfer: answer nothing ever again, the "
                   "line staying up")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--pause-after-step", options.pauseAfterStep,
                   "after each read or program transfer and each rate switch, take nothing for "
                   "SECONDS (what comes meanwhile waits on the line), as a busy programmer does")
        ->type_name("SECONDS")
        ->check(CLI::Range(0.0, 60.0));
    app.add_option("--random-pauses", options.pauseSeed,
                   "after about one byte in 400, take nothing for 0.05 to 0.75 s, drawn from SEED "
                   "(the same seed, the same pauses)")
        ->type_name("SEED");
    app.add_option("--pause-at", options.pauseAt,
                   "take nothing for SECONDS at the Nth time (from 1) it is about to answer an "
                   "attention, take a rate command's code byte, or send a character of its "
                   "identification (what comes meanwhile waits on the line), as a programmer "
                   "busy for a moment does")
        ->type_name("attention|rate-code|ident:N:SECONDS")
        ->check([](const std::string& text) {
            PauseAt pause;
            return ReadPauseAt(text, pause)
                       ? std::string()
                       : "expected attention, rate-code or ident, then :N:SECONDS with N from 1 "
                         "and SECONDS above 0, up to 60 (attention:2:1.5)";
        });
    std::vector<std::string> typeRows;
    app.add_option("--type-row", typeRows,
                   "a device code the firmware knows beside its own, its fuses in fuse order "
                   "(for a type being added to the catalogue)")
        ->type_name("CODE:ROWLENGTHxROWS+EXTRA");
    app.add_flag("--no-switch", options.device.noSwitch,
                 "take the rate command but keep listening at the current rate");
    app.add_flag("--pace", options.pace, "spend each byte's real line time at the current rate");
    app.add_flag("--log", options.log, "print every exchange on stdout");
    app.add_option("--save-chip", options.saveChip,
                   "write the chip's fuses as a JEDEC file at exit")
        ->type_name("FILE");
    app.add_flag("--dump-chip", options.dumpChip, "print the chip's fuses at exit");
    app.add_option("--tray", options.tray,
                   "hold N chips: the next goes into the socket when the pass indicator is "
                   "switched off after the chip in it was read or programmed")
        ->check(CLI::Range(1, 10000));
    app.add_option("--stuck-fuse", options.stuckFuses,
                   "a fuse of a chip of the tray that never blows")
        ->type_name("CHIP:FUSE");
    app.add_option("--preprogrammed", options.preprogrammed,
                   "a chip of the tray that holds a JEDEC file's fuses")
        ->type_name("CHIP:FILE");
    app.add_option("--absent", options.absent,
                   "a place of the tray with no chip: the socket reads every fuse as programmed")
        ->type_name("CHIP");
    try {
        app.parse(argc, argv);
        if (options.link.empty() && options.port.empty())
            throw CLI::ValidationError("--link or --port", "one of them is required");
        for (const std::string& row : typeRows) {
            sim::ChipGeometry g;
            char tail = 0;
            if (std::sscanf(row.c_str(), "%d:%dx%d+%d%c", &g.deviceCode, &g.rowLength, &g.rowCount,
                            &g.extraCount, &tail) != 4 ||
                g.deviceCode < 0 || g.deviceCode > 255 || g.rowLength < 1 || g.rowCount < 1 ||
                g.extraCount < 0 || g.TotalFuses() > 16384)
                throw CLI::ValidationError("--type-row",
                                           "expected CODE:ROWLENGTHxROWS+EXTRA, e.g. 99:10x5+12");
            options.device.extraTypes.push_back(g);
        }
        if (!ParseVersion(options.version, options.device.versionMajor,
                          options.device.versionMinor))
            throw CLI::ValidationError("--version",
                                       "expected MAJ.MIN with numbers 0 to 255, e.g. 1.05");
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return EXIT_USAGE;
    }

    // Every chip of the tray holds --chip; then what is said of single chips.
    sim::Tray tray(options.tray);
    auto load = [](sim::Chip& chip, const std::string& path) {
        std::string error;
        if (chip.Load(path, error)) return true;
        std::fprintf(stderr, "ktprog-sim: cannot read the chip file %s: %s\n", path.c_str(),
                     error.c_str());
        return false;
    };
    auto chipNumber = [&](const std::string& text, size_t& number, std::string& rest) {
        const size_t colon = text.find(':');
        char* end = nullptr;
        const long n = std::strtol(text.c_str(), &end, 10);
        if (colon == std::string::npos || end != text.c_str() + colon || n < 1 ||
            static_cast<size_t>(n) > tray.Size())
            return false;
        number = static_cast<size_t>(n);
        rest = text.substr(colon + 1);
        return true;
    };
    auto usage = [](const std::string& what) {
        std::fprintf(stderr, "ktprog-sim: %s\n", what.c_str());
        return EXIT_USAGE;
    };
    for (size_t i = 0; i < tray.Size(); ++i)
        if (options.chip != "blank" && !load(tray[i], options.chip)) return 1;
    for (const std::string& text : options.preprogrammed) {
        size_t number;
        std::string file;
        if (!chipNumber(text, number, file) || file.empty())
            return usage("--preprogrammed " + text + ": expected CHIP:FILE with CHIP 1 to " +
                         std::to_string(tray.Size()));
        if (!load(tray[number - 1], file)) return 1;
    }
    for (const std::string& text : options.stuckFuses) {
        size_t number;
        std::string fuse;
        char* end = nullptr;
        const long n = chipNumber(text, number, fuse) ? std::strtol(fuse.c_str(), &end, 10) : -1;
        if (n < 0 || fuse.empty() || *end != '\0' || n >= 16384)
            return usage("--stuck-fuse " + text + ": expected CHIP:FUSE with CHIP 1 to " +
                         std::to_string(tray.Size()));
        tray[number - 1].StickFuse(static_cast<int>(n));
    }
    if (!options.goneFor.empty()) {
        size_t number;
        std::string seconds;
        char* end = nullptr;
        const double s =
            chipNumber(options.goneFor, number, seconds) ? std::strtod(seconds.c_str(), &end) : -1;
        if (s <= 0 || s > 3600 || seconds.empty() || *end != '\0')
            return usage("--gone-for " + options.goneFor +
                         ": expected CHIP:SECONDS with CHIP 1 to " + std::to_string(tray.Size()) +
                         " and SECONDS above 0, up to 3600");
        if (options.link.empty())
            return usage("--gone-for needs --link: only a pseudo-terminal can come back");
        options.device.goneAtChip = static_cast<int>(number);
        options.backAfterSeconds = s;
    }
    for (int number : options.absent) {
        if (number < 1 || static_cast<size_t>(number) > tray.Size())
            return usage("--absent " + std::to_string(number) + ": expected a chip 1 to " +
                         std::to_string(tray.Size()));
        tray[static_cast<size_t>(number) - 1].MakeAbsent();
    }

    // SIGINT and SIGTERM end the run cleanly (the link is removed); they are held back except
    // while the loop waits for the line.
    struct sigaction stop {};
    stop.sa_handler = RequestStop;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    signal(SIGPIPE, SIG_IGN);  // a log reader that went away must not end the simulator
    sigset_t held, runMask;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    sigprocmask(SIG_BLOCK, &held, &runMask);
    sigdelset(&runMask, SIGINT);
    sigdelset(&runMask, SIGTERM);

    return Serve(options, tray, runMask);
}
