// `run FILE`: a production run. The file is checked once, the link to each programmer brought up
// once; then chip after chip, each started by the operator, gets blank check, program and verify,
// a line with its verdict and the running tally, and a line in the log that is on the disk before
// the operator is asked for the next one.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/fuse_map.h"
#include "cli/chip_commands.h"
#include "cli/interrupt.h"
#include "cli/json_report.h"
#include "cli/session.h"
#include "cli/streams.h"
#include "link/protocol.h"
#include "link/serial_port.h"
#include "platform/system/files.h"

namespace {

using Clock = std::chrono::steady_clock;

// Local time in ISO 8601 with the offset from UTC: "2026-03-01T14:03:22+01:00".
std::string LocalTimeNow() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[40];
    size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    std::string s(text, n);
    if (s.size() >= 5) s.insert(s.size() - 2, ":");  // +0100 -> +01:00
    return s;
}

// The log: one JSON line per record, appended, each on the disk before the next chip starts.
// A log is never torn: each record goes out in one write, a write that fails is taken back
// (the file cut to its last whole line), and a line a crash left unfinished is ended before the
// first new record.
class ChipLog {
  public:
    ~ChipLog() {
        if (fd_ >= 0) ::close(fd_);
    }
    // Opens (or creates) a regular file for appending: 0 or the system's error code. `ended`
    // says whether an unfinished last line had to be ended.
    int Open(const std::string& path, bool& ended) {
        ended = false;
        bool existed = ::access(path.c_str(), F_OK) == 0;
        fd_ = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
        if (fd_ < 0) return errno;
        struct stat st;
        if (::fstat(fd_, &st) != 0) return errno;
        if (!S_ISREG(st.st_mode)) return NOT_A_REGULAR_FILE;
        if (st.st_size > 0) {
            char last = '\n';
            if (::pread(fd_, &last, 1, st.st_size - 1) != 1) return errno ? errno : EIO;
            if (last != '\n') {
                if (int error = Write("\n")) return error;
                ended = true;
            }
        }
        // A new file's name is on the disk too, or a power cut could lose the whole log.
        if (!existed) {
            std::filesystem::path parent = std::filesystem::absolute(path).parent_path();
            int dir = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir >= 0) {
                ::fsync(dir);
                ::close(dir);
            }
        }
        return 0;
    }
    bool IsOpen() const { return fd_ >= 0; }
    // Appends the record as one line and waits until it is on the disk: 0 or the system's error
    // code, and then the file is as it was before.
    int Append(const std::string& record) { return Write(record + "\n"); }

  private:
    int Write(const std::string& whole) {
        struct stat st;
        if (::fstat(fd_, &st) != 0) return errno;
        ssize_t n;
        do {
            n = ::write(fd_, whole.data(), whole.size());
        } while (n < 0 && errno == EINTR);
        int error = n < 0 ? errno : static_cast<size_t>(n) < whole.size() ? ENOSPC : 0;
        if (error == 0 && ::fsync(fd_) != 0) error = errno;
        if (error != 0) {
            // What went out of a record that did not go out whole is taken back.
            if (::ftruncate(fd_, st.st_size) == 0) ::fsync(fd_);
        }
        return error;
    }

    int fd_ = -1;
};

// What the operator said.
enum class Go { NextChip, Stop, EndOfInput, Interrupted };

// The operator's word for each chip: a line of standard input (on a terminal after a prompt),
// waited for in the kernel together with the interrupt.
class Operator {
  public:
    Operator(FILE* prompts, int interruptFd)
        : prompts_(prompts), interruptFd_(interruptFd), terminal_(::isatty(0) == 1) {}

    Go Next(int chip) {
        if (terminal_) {
            // What was typed while the last chip ran (an Enter pressed twice, a bouncing foot
            // switch) starts no chip: only what is typed after its prompt counts. A pipe's lines
            // are the feed and are kept.
            if (chip > 1) {
                ::tcflush(0, TCIFLUSH);
                pending_.clear();
            }
            std::fprintf(prompts_, "insert chip %d, press Enter; q and Enter to stop\n", chip);
            std::fflush(prompts_);
        }
        for (;;) {
            size_t end = pending_.find('\n');
            if (end != std::string::npos) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
                    line.pop_back();
                return line == "q" || line == "Q" ? Go::Stop : Go::NextChip;
            }
            pollfd p[2] = {{0, POLLIN, 0}, {interruptFd_, POLLIN, 0}};
            int n = ::ppoll(p, interruptFd_ >= 0 ? 2 : 1, nullptr, nullptr);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return Go::EndOfInput;
            if (interruptFd_ >= 0 && (p[1].revents & POLLIN)) return Go::Interrupted;
            char block[256];
            ssize_t got = ::read(0, block, sizeof block);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            // A line left unfinished at the end of the input starts no chip.
            if (got <= 0) return Go::EndOfInput;
            pending_.append(block, static_cast<size_t>(got));
        }
    }

  private:
    FILE* prompts_;
    int interruptFd_;
    bool terminal_;
    std::string pending_;
};

// One programmer of the run: its options, streams, state, session and tally.
struct Station {
    CliOptions options;
    std::unique_ptr<PrefixedStream> out, err;
    Console console;
    CommandReport& report;
    CommandState state;
    std::unique_ptr<Run> run;
    std::unique_ptr<Session> session;
    FILE* lines = nullptr;  // the chip lines and the tally
    int passed = 0, failed = 0, interrupted = 0;
    int failedInARow = 0;
    bool up = false;  // the link is up and the station takes chips
    int exitCode = EXIT_OK;

    Station(const CliOptions& o, CommandReport& r) : options(o), report(r) {}
};

std::string Tally(const Station& s) {
    std::string text =
        std::to_string(s.passed) + " passed, " + std::to_string(s.failed) + " failed";
    if (s.interrupted) text += ", " + std::to_string(s.interrupted) + " interrupted";
    return text;
}

std::string ChipLine(const Station& s, const ChipRecord& c) {
    std::string line = "chip " + std::to_string(c.chip) + ": ";
    if (c.exitCode == EXIT_OK) {
        line += "PASS";
    } else {
        line += std::string("FAIL at ") + (c.failedStep ? StepWords(*c.failedStep) : "?");
        if (c.exitCode >= EXIT_SIGNAL_BASE)
            line +=
                c.partlyProgrammed ? ", interrupted: may be partly programmed" : ", interrupted";
        else if (c.exitCode == EXIT_LINK_FAILURE)
            line += ", link failure";
        if (c.exitCode == EXIT_LINK_FAILURE && c.verdict != Verdict::NotJudged)
            line += std::string(", read back: ") + VerdictText(c.verdict);
        if (c.fuseAtFault >= 0) line += ", fuse at fault " + FuseNumberText(c.fuseAtFault);
        if (c.differences && c.differences->holdsMap)
            line += ", the chip already holds the map";
        else if (c.differences && c.differences->canBeCompleted)
            line += *c.differences->canBeCompleted ? ", can be completed" : ", cannot be corrected";
    }
    return line + " (" + Tally(s) + ")";
}

// Blank check, program and verify on the chip in the station's socket.
ChipRecord RunChip(Station& s, int chip) {
    Clock::time_point start = Clock::now();
    ChipRecord record;
    record.chip = chip;
    size_t messages = s.report.messages.size();
    StepsOutcome outcome = RunSteps(*s.run, AutoPlan(), true);
    const StepsResult& result = outcome.run;
    record.failedStep = result.failedStep;
    if (result.Result() == DEVICE_FAILURE && !result.interrupted) {
        record.fuseAtFault = result.failure.fuseAtFault;
        record.differences = DifferencesOf(result);
    }
    record.verdict = result.judgement.verdict;
    record.partlyProgrammed = result.partlyProgrammed;
    record.readbackChecksum = result.readbackChecksum;
    if (result.interrupted) {
        record.exitCode = s.session->Interrupted(result.partlyProgrammed);
        ++s.interrupted;
        s.up = false;
    } else {
        record.exitCode = outcome.exitCode;
        ++(record.exitCode == EXIT_OK ? s.passed : s.failed);
        // A transfer that broke off: the chip failed; the station goes on when the programmer
        // can be brought up again, else its link has failed for good.
        if (record.exitCode == EXIT_LINK_FAILURE && !s.session->Reconnect()) {
            s.up = false;
            s.exitCode = EXIT_LINK_FAILURE;
            s.run->Error("the programmer on " + s.state.portName +
                         " cannot be brought up again; this port takes no more chips");
        }
    }
    for (size_t i = messages; i < s.report.messages.size(); ++i)
        record.message += (record.message.empty() ? "" : "; ") + s.report.messages[i];
    record.seconds = SecondsSince(start);
    record.time = LocalTimeNow();
    return record;
}

// Runs `work` on each station that is up, in a thread of its own when there are several.
template <typename Work>
void OnEachStation(std::vector<std::unique_ptr<Station>>& stations, Work work) {
    std::vector<Station*> up;
    for (auto& s : stations)
        if (s->up) up.push_back(s.get());
    if (up.size() == 1) {
        work(*up[0]);
        return;
    }
    std::vector<std::thread> threads;
    for (Station* s : up) threads.emplace_back([s, &work] { work(*s); });
    for (std::thread& t : threads) t.join();
}

}  // namespace

int RunProduction(const CliOptions& options, Console& console,
                  const std::vector<std::string>& ports, const ProductionOptions& production,
                  std::vector<CommandReport>& reports) {
    const Clock::time_point start = Clock::now();
    const std::vector<std::string> portList =
        ports.empty() ? std::vector<std::string>{options.port} : ports;
    const bool several = portList.size() > 1;
    reports.assign(portList.size(), CommandReport{});
    std::mutex outLock, errLock;
    std::vector<std::unique_ptr<Station>> stations;
    for (size_t i = 0; i < portList.size(); ++i) {
        auto s = std::make_unique<Station>(options, reports[i]);
        s->options.port = portList[i];
        s->report.command = "run";
        s->report.operatorName = production.operatorName;
        s->report.station = production.station;
        s->report.lot = production.lot;
        s->console = console;
        s->console.report = &s->report;
        if (several) {
            s->out = std::make_unique<PrefixedStream>(console.out, portList[i] + ": ", outLock);
            s->err = std::make_unique<PrefixedStream>(console.err, portList[i] + ": ", errLock);
            s->console.out = s->out->stream();
            s->console.err = s->err->stream();
        }
        s->lines = options.json ? s->console.err : s->console.out;
        s->run = std::make_unique<Run>(Run{s->options, s->console, s->state, s->console.out, true,
                                           options.verbosity == Verbosity::Verbose});
        stations.push_back(std::move(s));
    }
    auto finish = [&](int code) {
        for (auto& s : stations) {
            if (s->exitCode == EXIT_OK) s->exitCode = code;
            s->report.exitCode = s->exitCode;
            s->report.seconds = SecondsSince(start);
        }
        std::vector<int> codes;
        for (auto& s : stations) codes.push_back(s->exitCode);
        return WorstExitCode(codes);
    };

    // The file, once, before anything is sent: it loads, its C field agrees with its fuses,
    // and it was made for the type.
    for (auto& s : stations) {
        int rc = StartCore(s->options, s->console, s->state);
        if (rc == EXIT_OK)
            rc = LoadMap(s->options, s->console, s->state, production.file, MapUse::Production);
        if (rc != EXIT_OK) {
            for (auto& t : stations) t->exitCode = rc;
            return finish(rc);
        }
    }
    ChipLog log;
    if (!production.logPath.empty()) {
        bool ended = false;
        int error = log.Open(production.logPath, ended);
        if (ended)
            for (auto& s : stations)
                PrintWarning(s->console, "the last line of the log " + production.logPath +
                                             " was unfinished (a run that ended abruptly); it "
                                             "is ended before the new records");
        if (error) {
            std::string text =
                error == NOT_A_REGULAR_FILE
                    ? production.logPath +
                          " is not a regular file; give a file to append the log to"
                    : "cannot open the log " + production.logPath + ": " + ErrorText(error);
            for (auto& s : stations) PrintError(s->console, text);
            return finish(EXIT_FILE_ERROR);
        }
    }

    // The link to each programmer, once.
    for (auto& s : stations) s->up = true;
    OnEachStation(stations, [](Station& s) {
        s.session = std::make_unique<Session>(*s.run);
        int rc = s.session->Connect();
        if (rc == EXIT_OK) {
            uint8_t major = 0, minor = 0;
            QueryDriverVersion(s.state.link, major, minor);
            if (s.state.link.Interrupted())
                rc = s.session->Interrupted(false);
            else
                s.report.driverVersion = DriverVersionText(major, minor);
        }
        s.exitCode = rc;
        s.up = rc == EXIT_OK;
    });

    // The run's first record, once the ports are up (it names the rate they run at).
    int logError = 0;
    if (log.IsOpen()) logError = log.Append(RunStartLogLine(LocalTimeNow(), reports));

    std::string stopReason = "link failure";
    bool interrupted = false;
    for (auto& s : stations) interrupted = interrupted || s->exitCode >= EXIT_SIGNAL_BASE;
    if (interrupted) stopReason = "signal";
    Operator chips(console.err, console.interrupt ? console.interrupt->Fd() : -1);
    for (int chip = 1; !interrupted && !logError; ++chip) {
        bool anyUp = false;
        for (auto& s : stations) anyUp = anyUp || s->up;
        if (!anyUp) break;
        if (production.count > 0 && chip > production.count) {
            stopReason = "count";
            break;
        }
        Go go = chips.Next(chip);
        if (go != Go::NextChip) {
            stopReason = go == Go::Stop ? "q" : go == Go::EndOfInput ? "end of input" : "signal";
            break;
        }
        std::vector<ChipRecord> records(stations.size());
        OnEachStation(stations, [&](Station& s) {
            for (size_t i = 0; i < stations.size(); ++i)
                if (stations[i].get() == &s) records[i] = RunChip(s, chip);
        });
        for (size_t i = 0; i < stations.size(); ++i) {
            Station& s = *stations[i];
            if (records[i].chip == 0) continue;  // the station was out
            s.report.chips.push_back(records[i]);
            std::fprintf(s.lines, "%s\n", ChipLine(s, records[i]).c_str());
            std::fflush(s.lines);
            if (records[i].exitCode >= EXIT_SIGNAL_BASE) {
                interrupted = true;
                s.exitCode = records[i].exitCode;
                stopReason = "signal";
            }
            if (log.IsOpen() && !logError) logError = log.Append(ChipLogLine(s.report, records[i]));
            // A chip inserted the wrong way, the wrong adaptor: failing again and again costs
            // chips, so a port that fails so many in a row stops.
            s.failedInARow = records[i].exitCode == EXIT_OK ? 0 : s.failedInARow + 1;
            if (production.stopAfterFailures > 0 && s.up &&
                s.failedInARow >= production.stopAfterFailures) {
                s.up = false;
                s.report.stopReason = "failures in a row";
                s.run->Error(std::to_string(s.failedInARow) + " chips failed in a row on " +
                             s.state.portName +
                             "; this port takes no more chips (check the adaptor and how the "
                             "chips are inserted)");
            }
        }
    }
    if (logError) {
        for (auto& s : stations) {
            PrintError(s->console, "cannot write the log " + production.logPath + ": " +
                                       ErrorText(logError) + "; the run stops");
            s->exitCode = EXIT_FILE_ERROR;
        }
        stopReason = "log error";
    } else if (!interrupted) {
        bool anyStoppedByFailures = false, anyOther = false;
        for (auto& s : stations) {
            if (!s->report.stopReason.empty())
                anyStoppedByFailures = true;
            else
                anyOther = anyOther || s->exitCode == EXIT_LINK_FAILURE;
        }
        if (stopReason == "link failure" && anyStoppedByFailures && !anyOther)
            stopReason = "failures in a row";
    }

    for (auto& s : stations) {
        if (s->report.stopReason.empty()) s->report.stopReason = stopReason;
        int chipsDone = s->passed + s->failed + s->interrupted;
        std::fprintf(s->lines, "tally: %d %s, %s\n", chipsDone, chipsDone == 1 ? "chip" : "chips",
                     Tally(*s).c_str());
        std::fflush(s->lines);
        if (s->exitCode == EXIT_OK && s->failed > 0) s->exitCode = EXIT_DEVICE_FAILURE;
        // The programmer is told of the end and the line given back, also after a signal at the
        // prompt, which the pending signal would otherwise cut short.
        if (!s->state.link.Interrupted()) s->state.link.interruptFd = -1;
        s->session.reset();
    }
    // The run's last record, also when a signal ended it; a log that failed gets none.
    if (log.IsOpen() && !logError) {
        if (int error = log.Append(RunEndLogLine(LocalTimeNow(), reports, stopReason))) {
            for (auto& s : stations) {
                PrintError(s->console,
                           "cannot write the log " + production.logPath + ": " + ErrorText(error));
                s->exitCode = EXIT_FILE_ERROR;
            }
        }
    }
    return finish(EXIT_OK);
}
