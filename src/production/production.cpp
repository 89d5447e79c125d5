#include "production/production.h"

#include <poll.h>
#include <sys/random.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>

#include "line/log_file.h"
#include "line/record_sink.h"
#include "link/protocol.h"
#include "link/serial_port.h"
#include "operations/chip_fate.h"
#include "operations/session.h"
#include "platform/system/files.h"

namespace line {

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Whether a port takes chips, waits for its programmer to come back, or is out of the run.
enum class PortState { Up, Waiting, Out };

// One programmer of the run: its own map, link and tally.
struct Station {
    size_t index = 0;
    PortChoice port;
    FuseMap map;
    SerialLink link;
    PortResult& result;
    std::atomic<PortState> state{PortState::Out};
    long failedInARow = 0;
    std::thread watcher;  // waits for the device to come back
    // The errors said during the chip that runs now, for its record.
    std::vector<std::string> messages;
    // What the run's records last said the port does (its run's start says it runs).
    line::PortState said = line::PortState::Running;

    explicit Station(PortResult& r) : result(r) {}
    ~Station() {
        if (watcher.joinable()) watcher.join();
    }
};

// The face's step observer, with each step's seconds taken on the way.
class TimedSteps : public StepObserver {
  public:
    explicit TimedSteps(StepObserver& face) : face_(face) {}
    CounterField& StepStarting(StepKind kind, size_t index, size_t count) override {
        started_ = Clock::now();
        return face_.StepStarting(kind, index, count);
    }
    void StepEnded(StepKind kind, const Outcome& outcome, bool lastStep) override {
        seconds.emplace_back(kind, SecondsSince(started_));
        face_.StepEnded(kind, outcome, lastStep);
    }
    std::vector<std::pair<StepKind, double>> seconds;

  private:
    StepObserver& face_;
    Clock::time_point started_;
};

// Runs `work` on each station, in a thread of its own when there are several.
template <typename Work>
void OnEach(const std::vector<Station*>& stations, Work work) {
    if (stations.size() == 1) {
        work(*stations[0]);
        return;
    }
    std::vector<std::thread> threads;
    for (Station* s : stations) threads.emplace_back([s, &work] { work(*s); });
    for (std::thread& t : threads) t.join();
}

class Run {
  public:
    Run(const ProductionPlan& plan, ChipFeed& feed, LineFace& face, LogFile* log, RecordSink* sink)
        : plan_(plan), feed_(feed), face_(face), log_(log), sink_(sink) {}

    ProductionResult Go();

  private:
    bool Prepare(Station& s);
    void BringUp(Station& s);
    ChipRecord RunChip(Station& s, long chip);
    void AfterChip(Station& s, const ChipRecord& record);
    void Error(Station& s, const std::string& text);
    void StartWaiting(Station& s);
    void Watch(Station* s, Clock::time_point deadline);
    bool Interrupted() const;
    // Sleeps up to `ms`, woken early by the interrupt: false when interrupted.
    bool Sleep(int ms) const;
    int TakeSignal() const { return plan_.takeSignal ? plan_.takeSignal() : 0; }
    // Writes the record to the log and the sink: false (and logError_ set) when the log failed.
    template <typename Record>
    bool Write(Record& record, const std::string& lostWhat);
    // A record of the port's state when it differs from what the records said last: waiting for
    // its programmer, back, or stopped (why in its result). `text` is what the operator was told.
    // From the port's watcher too: a log that fails leaves logError_ for the run to stop on.
    void Announce(Station& s, const std::string& text);
    RunIdentity Identity() { return identity_; }

    const ProductionPlan& plan_;
    ChipFeed& feed_;
    LineFace& face_;
    LogFile* log_;
    RecordSink* sink_;
    ProductionResult result_;
    std::vector<std::unique_ptr<Station>> stations_;
    RunIdentity identity_;
    long sequence_ = 0;
    std::atomic<int> logError_{0};
    std::mutex writing_;  // one record at a time, whichever thread writes it
};

bool Run::Interrupted() const {
    if (plan_.interruptFd < 0) return false;
    pollfd p{plan_.interruptFd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

bool Run::Sleep(int ms) const {
    if (plan_.interruptFd < 0) {
        timespec ts{ms / 1000, (ms % 1000) * 1000000L};
        while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {
        }
        return true;
    }
    pollfd p{plan_.interruptFd, POLLIN, 0};
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    int n;
    do {
        n = ::ppoll(&p, 1, &ts, nullptr);
    } while (n < 0 && errno == EINTR);
    return !(n > 0 && (p.revents & POLLIN));
}

void Run::Error(Station& s, const std::string& text) {
    s.messages.push_back(text);
    face_.Error(s.index, text);
}

bool Run::Prepare(Station& s) {
    if (!AllocateBuffers(s.map)) return false;
    ClearBuffers(s.map);
    std::memcpy(s.map.FuseBuffer.data(), plan_.map->FuseBuffer.data(), BUFFER_SIZE);
    SetGeometry(s.map, *plan_.type);
    s.map.checksum = ComputeChecksum(s.map);
    s.link.interruptFd = plan_.interruptFd;
    return true;
}

void Run::BringUp(Station& s) {
    const ConnectResult up = OpenSession(s.link, s.port.devicePath, plan_.settings);
    if (!up.Up()) {
        if (up.fault == ConnectFault::Interrupted) {
            s.result.exitCode = ExitCode(ExitClass::Interrupted, TakeSignal());
        } else {
            Error(s, ConnectFailureText(up, s.link, s.port.name));
            s.result.exitCode = EXIT_LINK_FAILURE;
            s.result.stoppedBy = StopReason::LinkFailure;
        }
        s.state = PortState::Out;
        return;
    }
    uint8_t major = 0, minor = 0;
    QueryDriverVersion(s.link, major, minor);
    if (s.link.Interrupted()) {
        s.result.exitCode = ExitCode(ExitClass::Interrupted, TakeSignal());
        s.state = PortState::Out;
        return;
    }
    s.result.driverVersion = DriverVersionText(major, minor);
    s.state = PortState::Up;
}

ChipRecord Run::RunChip(Station& s, long chip) {
    const Clock::time_point start = Clock::now();
    s.messages.clear();
    ChipRecord r;
    r.chip = chip;
    r.port = s.port.devicePath;
    r.type = plan_.start.type;
    r.file = plan_.start.file;
    r.fileSha256 = plan_.start.fileSha256;
    r.checksum = plan_.start.checksum;
    r.driverVersion = s.result.driverVersion;
    r.programVersion = plan_.start.programVersion;

    TimedSteps steps(face_.Steps(s.index, chip));
    const StepsResult run = RunSteps(s.link, s.map, AutoPlan(), steps);
    r.stepSeconds = std::move(steps.seconds);
    r.failedStep = run.failedStep;
    r.partlyProgrammed = run.partlyProgrammed;
    r.readbackChecksum = run.readbackChecksum;
    const ChipFate fate = FateOf(run);
    r.outcome = fate.outcome;
    r.verdict = fate.verdict;
    r.fuseAtFault = fate.fuseAtFault;
    r.correctable = fate.correctable;
    if (fate.exitClass == ExitClass::DeviceFailure)
        r.differenceCount = static_cast<long>(run.differences.size());
    if (fate.NamesFuses())
        for (const FuseDifference& d : run.differences) r.differingFuses.push_back(d.fuse);
    r.exitCode =
        ExitCode(fate.exitClass, fate.exitClass == ExitClass::Interrupted ? TakeSignal() : 0);

    if (fate.exitClass == ExitClass::Interrupted) {
        Error(s, run.partlyProgrammed ? "interrupted: the chip may be partly programmed"
                                      : "interrupted");
    } else if (fate.outcome == ChipOutcome::NoChip) {
        Error(s, "no chip in the socket of " + s.port.name +
                     ", or it has no contact: every fuse reads programmed; check the socket "
                     "and how the chip sits; nothing was programmed");
    } else if (fate.exitClass == ExitClass::LinkFailure) {
        Error(s, LinkFailureAdvice(run));
        if (!s.link.LineLost() && !ReconnectProgrammer(s.link, plan_.settings)) {
            // A transfer that broke off: the port goes on when the programmer can be brought up
            // again, else its link has failed for good.
            Error(s, "the programmer on " + s.port.name +
                         " cannot be brought up again; this port takes no more chips");
            s.state = PortState::Out;
            s.result.exitCode = EXIT_LINK_FAILURE;
            s.result.stoppedBy = StopReason::LinkFailure;
        }
    }
    for (const std::string& m : s.messages) r.message += (r.message.empty() ? "" : "; ") + m;
    r.seconds = SecondsSince(start);
    r.time = LocalTimeNow();
    return r;
}

template <typename Record>
bool Run::Write(Record& record, const std::string& lostWhat) {
    std::unique_lock<std::mutex> lock(writing_);
    record.id = identity_;
    record.id.sequence = sequence_++;
    if (log_ && log_->IsOpen()) {
        if (int error = log_->Append(ToJsonLine(record))) {
            logError_ = error;
            lock.unlock();
            if (!lostWhat.empty())
                for (auto& s : stations_)
                    Error(*s, "cannot write " + lostWhat + " to the log " + log_->Path() + ": " +
                                  ErrorText(error) + "; the run stops");
            return false;
        }
    }
    if (sink_) {
        const std::string note = sink_->Take(LogRecord{record});
        if (!note.empty()) face_.SinkNote(note);
    }
    return true;
}

void Run::Announce(Station& s, const std::string& text) {
    PortRecord change;
    switch (s.state.load()) {
        case PortState::Up:
            change.state = s.said == line::PortState::Waiting ? line::PortState::Back
                                                              : line::PortState::Running;
            break;
        case PortState::Waiting:
            change.state = line::PortState::Waiting;
            break;
        case PortState::Out:
            // An interrupt ends the run, and the run's end says so.
            if (!s.result.stoppedBy) return;
            change.state = line::PortState::Stopped;
            change.stoppedBy = s.result.stoppedBy;
            break;
    }
    if (change.state == s.said ||
        (change.state == line::PortState::Running && s.said == line::PortState::Back))
        return;
    s.said = change.state;
    change.port = s.port.devicePath;
    change.message = text;
    change.time = LocalTimeNow();
    // A record lost here stops the run as a chip's would: the run's loop sees logError_.
    if (!Write(change, ""))
        face_.Error(s.index, "cannot write the state of " + s.port.name + " to the log " +
                                 log_->Path() + ": " + ErrorText(logError_) + "; the run stops");
}

void Run::StartWaiting(Station& s) {
    EndSession(s.link);  // the line is lost: nothing is said to it, the port is closed
    if (plan_.reconnectWaitSeconds <= 0) {
        const std::string gone =
            "the programmer on " + s.port.name + " is gone; this port takes no more chips";
        Error(s, gone);
        s.state = PortState::Out;
        s.result.exitCode = EXIT_LINK_FAILURE;
        s.result.stoppedBy = StopReason::LinkFailure;
        Announce(s, gone);
        return;
    }
    const std::string waiting =
        s.port.shortName + " gone: waiting for the programmer to come back; Ctrl-C stops";
    face_.Note(s.index, waiting);
    s.state = PortState::Waiting;
    Announce(s, waiting);
    if (s.watcher.joinable()) s.watcher.join();
    const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<long>(
                                             std::lround(plan_.reconnectWaitSeconds * 1000)));
    s.watcher = std::thread([this, station = &s, deadline] { Watch(station, deadline); });
}

// Looks for the device a few times a second until it opens and its programmer comes up, the
// time is out or the user interrupts.
void Run::Watch(Station* s, Clock::time_point deadline) {
    constexpr int LOOK_MS = 250;
    while (Clock::now() < deadline) {
        if (!Sleep(LOOK_MS)) return;  // the run stops: the port is left waiting
        if (!OpenPort(s->link, s->port.devicePath)) continue;
        const ConnectResult up = OpenSession(s->link, s->port.devicePath, plan_.settings);
        if (up.fault == ConnectFault::Interrupted) return;
        if (!up.Up()) {
            // The device is back but its programmer is not (yet): look again.
            ClosePort(s->link);
            continue;
        }
        uint8_t major = 0, minor = 0;
        QueryDriverVersion(s->link, major, minor);
        if (s->link.Interrupted()) return;
        s->result.driverVersion = DriverVersionText(major, minor);
        const std::string back = s->port.shortName + " back: the programmer answers again (" +
                                 s->result.driverVersion + "); it takes the next chip";
        face_.Note(s->index, back);
        s->state = PortState::Up;
        Announce(*s, back);
        return;
    }
    const long seconds = std::lround(plan_.reconnectWaitSeconds);
    const std::string lost = "the programmer on " + s->port.name + " did not come back within " +
                             std::to_string(seconds) + (seconds == 1 ? " second" : " seconds") +
                             "; this port takes no more chips";
    face_.Error(s->index, lost);
    s->result.exitCode = EXIT_LINK_FAILURE;
    s->result.stoppedBy = StopReason::LinkFailure;
    s->state = PortState::Out;
    Announce(*s, lost);
}

void Run::AfterChip(Station& s, const ChipRecord& record) {
    s.result.tally.Count(record.outcome, IsInterrupted(record.exitCode));
    s.result.chips.push_back(record);
    face_.Chip(s.index, record, s.result.tally);
    if (IsInterrupted(record.exitCode)) {
        s.state = PortState::Out;
        return;
    }
    if (record.outcome == ChipOutcome::NotJudged && s.link.LineLost()) {
        StartWaiting(s);
        return;
    }
    // A chip inserted the wrong way, the wrong adaptor: failing again and again costs chips, so
    // a port that fails so many in a row stops. An empty socket counts; a link event does not.
    const bool failed =
        record.outcome == ChipOutcome::Failed || record.outcome == ChipOutcome::NoChip;
    s.failedInARow = failed ? s.failedInARow + 1 : 0;
    if (plan_.stopAfterFailures > 0 && s.state == PortState::Up &&
        s.failedInARow >= plan_.stopAfterFailures) {
        s.state = PortState::Out;
        s.result.stoppedBy = StopReason::FailuresInARow;
        const std::string stopped = std::to_string(s.failedInARow) + " chips failed in a row on " +
                                    s.port.name +
                                    "; this port takes no more chips (check the adaptor and how "
                                    "the chips are inserted)";
        Error(s, stopped);
        Announce(s, stopped);
    }
    // A programmer that could not be brought up again after a chip: the port is out.
    if (s.state == PortState::Out) Announce(s, s.messages.empty() ? "" : s.messages.back());
}

ProductionResult Run::Go() {
    const Clock::time_point runStart = Clock::now();
    result_.ports.resize(plan_.ports.size());
    for (size_t i = 0; i < plan_.ports.size(); ++i) {
        auto s = std::make_unique<Station>(result_.ports[i]);
        s->index = i;
        s->port = plan_.ports[i];
        s->result.devicePath = s->port.devicePath;
        if (!Prepare(*s)) {
            face_.Error(i, "not enough memory for the fuse buffers");
            s->result.exitCode = EXIT_LINK_FAILURE;
        }
        stations_.push_back(std::move(s));
    }

    // The link to each programmer, once (at once when there are several).
    {
        std::vector<Station*> all;
        for (auto& s : stations_)
            if (s->result.exitCode == EXIT_OK) all.push_back(s.get());
        if (!all.empty()) OnEach(all, [this](Station& s) { BringUp(s); });
    }

    identity_ = plan_.start.id;
    identity_.runId = NewRunId();
    result_.start = plan_.start;
    for (const PortChoice& p : plan_.ports) result_.start.ports.push_back(p.devicePath);
    result_.start.rate = baudRates[plan_.settings.baudIndex];
    result_.start.time = LocalTimeNow();
    StopReason stop = StopReason::LinkFailure;
    bool interrupted = false;
    for (auto& s : stations_) interrupted = interrupted || IsInterrupted(s->result.exitCode);
    if (interrupted) stop = StopReason::Signal;

    // The run's first record, once the ports are up (it names the rate they run at); a port
    // that did not come up is said to have stopped.
    result_.started = Write(result_.start, "the run's start");
    for (auto& s : stations_)
        if (result_.started && s->state == PortState::Out)
            Announce(*s, s->messages.empty() ? "" : s->messages.back());
    bool anyUp = false;
    for (auto& s : stations_) anyUp = anyUp || s->state == PortState::Up;
    if (result_.started && anyUp && !interrupted) face_.Header(result_.start);

    long nextChip = 1;
    while (result_.started && !interrupted && !logError_) {
        std::vector<Station*> up;
        bool waiting = false;
        for (auto& s : stations_) {
            const PortState state = s->state;
            if (state == PortState::Up) up.push_back(s.get());
            waiting = waiting || state == PortState::Waiting;
        }
        if (up.empty()) {
            if (!waiting) break;
            // Nothing takes a chip until a programmer comes back (or the time runs out).
            for (auto& s : stations_)
                if (s->watcher.joinable()) s->watcher.join();
            if (Interrupted()) {
                interrupted = true;
                stop = StopReason::Signal;
                TakeSignal();
            }
            continue;
        }
        if (plan_.count > 0 && nextChip > plan_.count) {
            stop = StopReason::Count;
            break;
        }
        // The last round of a count may fill fewer sockets than there are ports.
        if (plan_.count > 0 && static_cast<long>(up.size()) > plan_.count - nextChip + 1)
            up.resize(static_cast<size_t>(plan_.count - nextChip + 1));
        std::vector<std::string> names;
        for (Station* s : up) names.push_back(s->port.shortName);
        const long first = nextChip, last = nextChip + static_cast<long>(up.size()) - 1;
        const line::Go go = feed_.Next(first, last, names);
        if (go != Go::NextChip) {
            stop = go == Go::Stop         ? StopReason::Quit
                   : go == Go::EndOfInput ? StopReason::EndOfInput
                                          : StopReason::Signal;
            if (go == Go::Interrupted) {
                interrupted = true;
                TakeSignal();
            }
            break;
        }
        std::vector<ChipRecord> records(up.size());
        std::vector<long> numbers(up.size());
        for (size_t i = 0; i < up.size(); ++i) numbers[i] = first + static_cast<long>(i);
        nextChip = last + 1;
        {
            std::vector<std::thread> threads;
            auto work = [&](size_t i) { records[i] = RunChip(*up[i], numbers[i]); };
            if (up.size() == 1) {
                work(0);
            } else {
                for (size_t i = 0; i < up.size(); ++i) threads.emplace_back(work, i);
                for (std::thread& t : threads) t.join();
            }
        }
        for (size_t i = 0; i < up.size(); ++i) {
            Station& s = *up[i];
            const ChipRecord& record = records[i];
            const std::string what = "the record of chip " + std::to_string(record.chip) + " (" +
                                     s.port.shortName + ", " + OutcomeWord(record.outcome) + ")";
            // The chip is shown whatever becomes of its record: a record is lost, not a result.
            if (!logError_) {
                if (!Write(records[i], what)) stop = StopReason::LogError;
            } else {
                Error(s, "nor was " + what + " written to the log");
            }
            AfterChip(s, record);
            if (IsInterrupted(record.exitCode)) {
                interrupted = true;
                s.result.exitCode = record.exitCode;
                if (stop != StopReason::LogError) stop = StopReason::Signal;
            }
        }
    }
    if (!result_.started || logError_) stop = StopReason::LogError;

    // Every port ends as the desktop's shutdown ends the session, also after a signal.
    for (auto& s : stations_) {
        if (s->watcher.joinable()) s->watcher.join();
        if (s->state == PortState::Waiting) {
            s->result.exitCode = s->result.exitCode ? s->result.exitCode : EXIT_LINK_FAILURE;
            s->result.stoppedBy = StopReason::LinkFailure;
        }
        EndSession(s->link);
    }
    // A run that ran out of ports says why: every port stopped for failures in a row, or the
    // link failed.
    if (stop == StopReason::LinkFailure) {
        bool allByFailures = true, anyPort = false;
        for (auto& s : stations_) {
            anyPort = true;
            allByFailures = allByFailures && s->result.stoppedBy == StopReason::FailuresInARow;
        }
        if (anyPort && allByFailures) stop = StopReason::FailuresInARow;
    }

    RunEndRecord& end = result_.end;
    end.stoppedBy = stop;
    for (auto& s : stations_) {
        PortResult& p = s->result;
        end.tally += p.tally;
        end.ports.push_back({p.devicePath, p.tally, p.stoppedBy.value_or(stop)});
        if (logError_) {
            p.exitCode = EXIT_FILE_ERROR;
        } else if (p.exitCode == EXIT_OK) {
            // A chip not judged must be tried again; a chip that failed (or an empty socket)
            // did not become good.
            if (p.tally.notJudged - p.tally.interrupted > 0)
                p.exitCode = EXIT_LINK_FAILURE;
            else if (p.tally.failed + p.tally.noChip > 0)
                p.exitCode = EXIT_DEVICE_FAILURE;
        }
    }
    end.time = LocalTimeNow();
    end.seconds = SecondsSince(runStart);
    // The run's last record, also when a signal ended it; a log that failed gets none.
    if (result_.started && !logError_) {
        if (!Write(end, "the run's end")) {
            for (auto& s : stations_) s->result.exitCode = EXIT_FILE_ERROR;
        }
    }
    if (sink_) {
        const std::string note = sink_->Finish();
        if (!note.empty()) face_.SinkNote(note);
    }
    std::vector<int> codes;
    for (auto& s : stations_) codes.push_back(s->result.exitCode);
    result_.exitCode = WorstExitCode(codes);
    return std::move(result_);
}

}  // namespace

ProductionResult RunProduction(const ProductionPlan& plan, ChipFeed& feed, LineFace& face,
                               LogFile* log, RecordSink* sink) {
    return Run(plan, feed, face, log, sink).Go();
}

std::string NewRunId() {
    uint8_t bytes[16] = {};
    size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    if (got < sizeof bytes) {
        // No random source: the time to the nanosecond and the process make it unique enough.
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        uint64_t a = static_cast<uint64_t>(ts.tv_sec),
                 b = static_cast<uint64_t>(ts.tv_nsec) ^ (static_cast<uint64_t>(::getpid()) << 32);
        std::memcpy(bytes, &a, 8);
        std::memcpy(bytes + 8, &b, 8);
    }
    static const char digits[] = "0123456789abcdef";
    std::string id;
    for (uint8_t b : bytes) {
        id += digits[b >> 4];
        id += digits[b & 0xF];
    }
    return id;
}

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

}  // namespace line
