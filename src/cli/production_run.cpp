// `run FILE`: the command line's face of a production run (src/production sets it up and runs it).
// The operator's word comes from standard input; the run's header, each chip's line, the tallies
// and the total are shown as they come.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "catalogue/fuse_map.h"
#include "cli/chip_commands.h"
#include "cli/interrupt.h"
#include "cli/results_json.h"
#include "cli/session.h"
#include "cli/store_commands.h"
#include "cli/streams.h"
#include "link/serial_port.h"
#include "platform/system/files.h"
#include "production/production.h"
#include "production/production_setup.h"

namespace {

// The operator's word for each round of chips: a line of standard input (on a terminal after a
// prompt), waited for in the kernel together with the interrupt.
class Operator : public line::ChipFeed {
  public:
    Operator(FILE* prompts, int interruptFd)
        : prompts_(prompts), interruptFd_(interruptFd), terminal_(::isatty(0) == 1) {}

    // Takes one line for the round of chips `first` to `last`. Lines already read are used up
    // before the input is waited on again, and the wait has no time limit.
    line::Go Next(long first, long last, const std::vector<std::string>& ports) override {
        if (terminal_) {
            // What was typed while the last chip ran (an Enter pressed twice, a bouncing foot
            // switch) starts no chip: only what is typed after its prompt counts. A pipe's lines
            // are the feed and are kept.
            if (asked_) {
                ::tcflush(0, TCIFLUSH);
                // The flush empties the terminal's queue, but bytes read earlier sit in `pending_`
                // and have to go as well.
                pending_.clear();
            }
            asked_ = true;
            if (first == last)
                std::fprintf(prompts_, "insert chip %ld, press Enter; q and Enter to stop\n",
                             first);
            else
                std::fprintf(prompts_,
                             "insert chips %ld to %ld (%s to %s), press Enter; q and Enter to "
                             "stop\n",
                             first, last, ports.front().c_str(), ports.back().c_str());
            std::fflush(prompts_);
        }
        for (;;) {
            // One read can bring several lines, so this search comes before the wait: after a pipe
            // delivers "\n\nq\n" at once, three calls answer NextChip, NextChip and Stop. Waiting
            // first could block, or meet the end of the input, with lines still in hand.
            size_t end = pending_.find('\n');
            if (end != std::string::npos) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
                    line.pop_back();
                // Whatever is not a lone q starts the chips, an empty line included; "q \r" was
                // trimmed to "q" above and stops.
                return line == "q" || line == "Q" ? line::Go::Stop : line::Go::NextChip;
            }
            pollfd p[2] = {{0, POLLIN, 0}, {interruptFd_, POLLIN, 0}};
            // Without an interrupt descriptor only the first entry is handed over, so p[1] may be
            // looked at only under the same condition.
            int n = ::ppoll(p, interruptFd_ >= 0 ? 2 : 1, nullptr, nullptr);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return line::Go::EndOfInput;
            // Looked at before standard input is read, so the interrupt wins when both are ready.
            if (interruptFd_ >= 0 && (p[1].revents & POLLIN)) return line::Go::Interrupted;
            char block[256];
            // Reached on a hang-up or error of the input too, not just on data; the result of the
            // read then tells the end.
            ssize_t got = ::read(0, block, sizeof block);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            // A line left unfinished at the end of the input starts no chip.
            if (got <= 0) return line::Go::EndOfInput;
            pending_.append(block, static_cast<size_t>(got));
        }
    }

  private:
    FILE* prompts_;
    int interruptFd_;
    bool terminal_;
    bool asked_ = false;
    // Bytes read but not yet taken as lines, kept from one call to the next; the last line in it
    // may be incomplete.
    std::string pending_;
};

std::string Plural(long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "4 passed, 1 failed, 1 no chip, 1 not judged, 1 interrupted": the outcomes there were.
std::string TallyText(const line::Tally& t) {
    std::string text =
        std::to_string(t.passed) + " passed, " + std::to_string(t.failed) + " failed";
    if (t.noChip) text += ", " + std::to_string(t.noChip) + " no chip";
    // `notJudged` includes the interrupted chips, which get a figure of their own: 3 not judged of
    // which 1 was interrupted reads "2 not judged, 1 interrupted".
    if (t.notJudged - t.interrupted)
        text += ", " + std::to_string(t.notJudged - t.interrupted) + " not judged";
    if (t.interrupted) text += ", " + std::to_string(t.interrupted) + " interrupted";
    return text;
}

// "chip 3: FAIL at verify, fuse at fault 030, can be completed".
std::string ChipVerdictText(const line::ChipRecord& c) {
    const std::string step = c.failedStep ? StepWords(*c.failedStep) : "?";
    switch (c.outcome) {
        case ChipOutcome::Passed:
            return "PASS";
        case ChipOutcome::NoChip:
            return "NO CHIP at " + step + ": every fuse reads programmed, check the socket";
        case ChipOutcome::NotJudged:
            // Exit codes from EXIT_SIGNAL_BASE up stand for a signal, which tells an interrupted
            // chip from one lost to the link.
            if (c.exitCode >= EXIT_SIGNAL_BASE)
                return "NOT JUDGED at " + step + ", interrupted" +
                       (c.partlyProgrammed ? ": may be partly programmed" : "");
            return "NOT JUDGED at " + step + ", link failure" +
                   (c.partlyProgrammed ? ": may be partly programmed" : "");
        case ChipOutcome::Failed:
            break;
    }
    std::string text = "FAIL at " + step;
    if (c.exitCode == EXIT_LINK_FAILURE)
        text += std::string(", link failure, read back: ") + VerdictText(c.verdict);
    // Fuse 0 is a real fuse; a negative number means that none is known.
    if (c.fuseAtFault >= 0)
        text += ", fuse at fault " + FuseNumberText(static_cast<unsigned>(c.fuseAtFault));
    // After a link failure the verdict is already in the text from above and is not said a second
    // time.
    if (c.exitCode != EXIT_LINK_FAILURE) {
        if (c.verdict == Verdict::AlreadyProgrammed)
            text += ", the chip already holds the map";
        else if (c.correctable)
            text += *c.correctable ? ", can be completed" : ", cannot be corrected";
    }
    return text;
}

// One port of the run as the command line shows it: its streams (each line starting with the
// port when there are several), its result, and the run of its chips' steps.
struct PortFace {
    // Members are initialised in the order they are declared, not in that of the constructor's
    // list. `console` needs the prefixed streams, `command` needs the options, console and report,
    // and `run` needs `command`, `state` and `lines`, so moving a declaration can hand on a member
    // that is not set up yet.
    CliOptions options;
    std::unique_ptr<PrefixedStream> prefixedLive, prefixedErr;
    Console console;
    // Owned by the Results of RunProduction, which must outlive this face.
    RunResult& report;
    const CommandRun command{options, console, report};
    CommandState state;  // the port it leads to, for the steps' face
    FILE* lines;         // the chip lines and the tally: the live stream
    const ChipRun run;
    // Made anew for each chip by CliLineFace::Steps, and declared after `run`, from which it is
    // built, so that it is destroyed first.
    std::unique_ptr<PrintedSteps> steps;

    // With `prefixed` the port writes through its own two streams, which get locks common to all
    // ports; otherwise it writes straight to the invocation's streams and both pointers stay null.
    PortFace(const Invocation& invocation, const std::string& port, RunResult& result,
             std::mutex& liveLock, std::mutex& errLock, bool prefixed)
        : options(invocation.options),
          prefixedLive(
              prefixed ? std::make_unique<PrefixedStream>(invocation.live, port + ": ", liveLock)
                       : nullptr),
          prefixedErr(prefixed ? std::make_unique<PrefixedStream>(invocation.console.err,
                                                                  port + ": ", errLock)
                               : nullptr),
          console{prefixed ? prefixedErr->stream() : invocation.console.err,
                  invocation.console.interrupt},
          report(result),
          lines(prefixed ? prefixedLive->stream() : invocation.live),
          run{command, state, report, options.verbosity == Verbosity::Verbose, lines} {
        // The copied options are the invocation's, the same for each port; here they are narrowed
        // to this one.
        options.port = port;
    }
};

// A name from outside (a file, an operator) as one line: control characters shown, never
// obeyed.
std::string Shown(const std::string& text) {
    std::string shown;
    // The bytes must be unsigned: where char is signed, those from 0x80 up would be negative and
    // fall under the control characters. As it is, UTF-8 text passes unchanged, while an escape
    // byte becomes "\x1b".
    for (unsigned char c : text) {
        if (c == '\n') {
            shown += "\\n";
        } else if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            shown += hex;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

// Turns the events of a running production into lines of text. The `port` of its methods is an
// index into the faces, which stand in the order the ports were given. It keeps references to the
// faces and the invocation, so both must outlive it.
class CliLineFace : public line::LineFace {
  public:
    CliLineFace(std::vector<std::unique_ptr<PortFace>>& ports, const Invocation& invocation)
        : ports_(ports), invocation_(invocation) {}

    void Header(const line::RunStartRecord& s) override {
        std::string names;
        for (auto& p : ports_) names += (names.empty() ? "" : ", ") + p->state.portName;
        std::string who;
        // Fields that were not given leave no trace: with station A and lot 7 alone, the text is
        // "; station A; lot 7".
        auto add = [&who](const char* what, const std::string& value) {
            if (!value.empty()) who += std::string("; ") + what + " " + Shown(value);
        };
        add("station", s.id.station);
        add("operator", s.id.operatorName);
        add("lot", s.id.lot);
        add("job", s.id.job);
        FILE* live = invocation_.live;
        std::fprintf(live, "run %s: %s (sha256 %s...), checksum %s, %s, %ld baud\n",
                     s.id.runId.c_str(), Shown(s.file).c_str(), s.fileSha256.substr(0, 12).c_str(),
                     s.checksum ? ChecksumText(*s.checksum).c_str() : "none", s.type.c_str(),
                     s.rate);
        std::fprintf(live, "  %s %s%s\n", ports_.size() == 1 ? "port" : "ports", names.c_str(),
                     who.c_str());
        std::fflush(live);
    }
    StepObserver& Steps(size_t port, long) override {
        PortFace& p = *ports_[port];
        // Replaces the steps of the port's previous chip, so a reference returned earlier for this
        // port is no longer valid.
        p.steps = std::make_unique<PrintedSteps>(p.run, true);
        return *p.steps;
    }
    void Error(size_t port, const std::string& text) override { ports_[port]->command.Error(text); }
    void Note(size_t port, const std::string& text) override { ports_[port]->command.Note(text); }
    void Chip(size_t port, const line::ChipRecord& chip, const line::Tally& tally) override {
        PortFace& p = *ports_[port];
        // The steps are finished before the verdict is written to the same stream. There are none
        // if a chip is reported before Steps was called for the port.
        if (p.steps) p.steps->Finish();
        std::fprintf(p.lines, "chip %ld: %s (%s)\n", chip.chip, ChipVerdictText(chip).c_str(),
                     TallyText(tally).c_str());
        std::fflush(p.lines);
    }
    void SinkNote(const std::string& text) override {
        // A note belongs to no port and goes to the plain error stream; the lock lets one through
        // at a time.
        std::lock_guard<std::mutex> hold(noteLock_);
        std::fprintf(invocation_.console.err, "ktprog-cli: %s\n", text.c_str());
    }

  private:
    std::vector<std::unique_ptr<PortFace>>& ports_;
    const Invocation& invocation_;
    std::mutex noteLock_;
};

// The order of the run as the command line gives it, over the station's settings.
line::ProductionOrder OrderOf(const CliOptions& options, const ProductionOptions& production,
                              const CommandState& station, InterruptSource* interrupt) {
    // The ports are not filled in here; Prepare adds them once it knows where each one leads.
    line::ProductionOrder order;
    order.mapPath = production.file;
    order.jobPath = production.jobPath;
    order.selection = station.selection;
    order.settings = station.linkSettings;
    order.typeGiven = !options.type.empty();
    order.rate = options.rate;
    order.stopAfterFailures = production.stopAfterFailures;
    order.force = options.force;
    order.logPath = production.logPath;
    order.storeAddress = production.storeUrl;
    order.count = production.count;
    order.reconnectWaitSeconds = production.reconnectWaitSeconds;
    order.station = production.station;
    order.operatorName = production.operatorName;
    order.lot = production.lot;
    order.programVersion = ProgramVersion();
    // -1 means that there is nothing to wait on; the operator's wait then watches standard input
    // alone.
    order.interruptFd = interrupt ? interrupt->Fd() : -1;
    // The pointer is copied into the function, so the interrupt source must live as long as the
    // order is used. Without a source the answer is 0, no signal.
    order.takeSignal = [interrupt] { return interrupt ? interrupt->Take() : 0; };
    return order;
}

// Makes the run ready: the station's settings and the type named, where each port leads, then
// the production set-up, whose findings are said once (they concern the run, not a port).
std::optional<line::ProductionSetup> Prepare(const Invocation& invocation,
                                             const ProductionOptions& production,
                                             std::vector<std::unique_ptr<PortFace>>& faces,
                                             const CommandRun& setup) {
    const CliOptions& options = invocation.options;
    CommandState station;
    int rc = StartCore(setup, station);
    // Stops at the first port that cannot be chosen; the ports after it are left untouched.
    for (auto& p : faces) {
        if (rc != EXIT_OK) break;
        p->state.linkSettings = station.linkSettings;
        if (!ChoosePort(p->command, p->state)) rc = EXIT_USAGE;
        p->report.port = p->state.devicePath;
    }
    if (rc != EXIT_OK) {
        // RunProduction copies this code into the result of each port, so a failure at one port
        // ends the run for all of them.
        setup.result.exitCode = rc;
        return std::nullopt;
    }
    if (!production.storeUrl.empty()) WarnOfPasswordInUrl(setup, production.storeUrl);
    line::ProductionOrder order =
        OrderOf(options, production, station, invocation.console.interrupt);
    // The order of the faces becomes the order of the ports in the run. Later steps rely on it
    // when they pair a port with its face by index alone.
    for (auto& p : faces)
        order.ports.push_back(
            {p->options.port, p->state.devicePath, p->state.portName, p->run.PortShortName()});
    line::ProductionSetup prepared = line::PrepareProduction(order, OpenStoreSink);
    if (const std::optional<line::GateReport>& gate = prepared.gate)
        SayFindings(setup, gate->check, MapUse::Production, gate->name, *gate->type);
    for (const line::SetupMessage& m : prepared.messages)
        m.error ? setup.Error(m.text) : setup.Warning(m.text);
    // The cast holds because RunProduction builds `setup` over a RunResult; a caller with another
    // kind of result would break it.
    FileFacts& facts = static_cast<RunResult&>(setup.result).facts;
    // A set-up that ended before it named the file still leaves the path in the result.
    facts.file = prepared.start.file.empty() ? AbsolutePath(production.file) : prepared.start.file;
    facts.fileSha256 = prepared.start.fileSha256;
    facts.checksum = prepared.start.checksum;
    if (!prepared.start.type.empty()) setup.result.type = prepared.start.type;
    // Set before the test below, so that a set-up that is not ready hands its exit code, messages
    // and file facts to the caller.
    setup.result.exitCode = prepared.exitCode;
    if (!prepared.Ready()) return std::nullopt;
    for (auto& p : faces) {
        p->report.rate = prepared.plan.settings.activeBaudRate;
        // The progress line counts a transfer's bytes by the map's type.
        p->state.map.type = prepared.plan.map->type;
        // Steps other than programming are counted by the geometry: the progress line expects its
        // total of fuses plus 2.
        p->state.map.fuseGeometry = prepared.plan.map->fuseGeometry;
    }
    return prepared;
}

}  // namespace

Results RunProduction(const Invocation& invocation, const ProductionOptions& production) {
    // Taken before the set-up, so the reported seconds include it.
    const auto start = std::chrono::steady_clock::now();
    const CliOptions& options = invocation.options;
    const std::vector<std::string> ports =
        invocation.ports.empty() ? std::vector<std::string>{options.port} : invocation.ports;
    const bool several = ports.size() > 1;
    Results results;
    // Declared before the faces, whose streams hold references to these locks, and so destroyed
    // after them.
    std::mutex liveLock, errLock;
    std::vector<std::unique_ptr<PortFace>> faces;
    for (const std::string& port : ports) {
        // The result sits behind a pointer, so the reference the face keeps stays good when the
        // vector grows.
        results.push_back(std::make_unique<RunResult>("run"));
        faces.push_back(std::make_unique<PortFace>(invocation, port,
                                                   static_cast<RunResult&>(*results.back()),
                                                   liveLock, errLock, several));
    }
    // What the set-up says concerns the run: said once, and kept in every port's result.
    RunResult setupResult("run");
    const CommandRun setup{options, invocation.console, setupResult};
    std::optional<line::ProductionSetup> prepared = Prepare(invocation, production, faces, setup);
    // Done before the early return, so that a run that never starts still gives a full result for
    // each port. The set-up's messages go in front of those the port gathered itself.
    for (auto& p : faces) {
        RunResult& r = p->report;
        r.messages.insert(r.messages.begin(), setupResult.messages.begin(),
                          setupResult.messages.end());
        r.facts = setupResult.facts;
        r.type = setupResult.type;
        r.exitCode = setupResult.exitCode;
        r.seconds = SecondsSince(start);
    }
    if (!prepared) return results;

    // Prompts go to the error stream, apart from the chip lines on the live one.
    Operator feed(invocation.console.err, prepared->plan.interruptFd);
    CliLineFace face(faces, invocation);
    line::ProductionResult result = line::RunProduction(*prepared, feed, face);

    for (size_t i = 0; i < faces.size(); ++i) {
        PortFace& p = *faces[i];
        line::PortResult& port = result.ports[i];
        p.report.driverVersion = port.driverVersion;
        p.report.runId = result.start.id.runId;
        p.report.tally = port.tally;
        // A port may have stopped for a reason of its own; otherwise the reason that ended the
        // whole run applies.
        p.report.stopReason = port.stoppedBy.value_or(result.end.stoppedBy);
        // The chip records are moved out, so `port.chips` must not be used after this; the tally
        // below is kept separately.
        p.report.chips = std::move(port.chips);
        p.report.recordsWaiting = result.recordsWaiting;
        p.report.exitCode = port.exitCode;
        p.report.seconds = SecondsSince(start);
        std::fprintf(p.lines, "tally: %s, %s\n",
                     Plural(port.tally.Chips(), "chip", "chips").c_str(),
                     TallyText(port.tally).c_str());
        std::fflush(p.lines);
    }
    // With a single port its tally line already is the total.
    if (several) {
        const line::Tally& t = result.end.tally;
        std::fprintf(invocation.live, "total: %s on %zu ports, %s; yield %.1f %% of %ld judged\n",
                     Plural(t.Chips(), "chip", "chips").c_str(), faces.size(), TallyText(t).c_str(),
                     t.Yield(), t.Judged());
        std::fflush(invocation.live);
    }
    return results;
}
