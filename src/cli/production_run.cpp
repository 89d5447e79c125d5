// `run FILE`: the command line's face of a production run (src/line does the run). The file is
// checked once and the log opened here; the operator's word comes from standard input; the run's
// header, each chip's line, the tallies and the total are printed as they come.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "catalogue/fuse_map.h"
#include "cli/chip_commands.h"
#include "cli/interrupt.h"
#include "cli/job_commands.h"
#include "cli/port_commands.h"
#include "cli/progress_line.h"
#include "cli/results_json.h"
#include "cli/session.h"
#include "cli/store_commands.h"
#include "cli/streams.h"
#include "line/log_file.h"
#include "link/port_diagnosis.h"
#include "link/serial_port.h"
#include "platform/system/files.h"
#include "platform/system/sha256.h"
#include "production/production.h"
#include "production/production_setup.h"

namespace {

// The operator's word for each round of chips: a line of standard input (on a terminal after a
// prompt), waited for in the kernel together with the interrupt.
class Operator : public line::ChipFeed {
  public:
    Operator(FILE* prompts, int interruptFd)
        : prompts_(prompts), interruptFd_(interruptFd), terminal_(::isatty(0) == 1) {}

    line::Go Next(long first, long last, const std::vector<std::string>& ports) override {
        if (terminal_) {
            // What was typed while the last chip ran (an Enter pressed twice, a bouncing foot
            // switch) starts no chip: only what is typed after its prompt counts. A pipe's lines
            // are the feed and are kept.
            if (asked_) {
                ::tcflush(0, TCIFLUSH);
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
            size_t end = pending_.find('\n');
            if (end != std::string::npos) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
                    line.pop_back();
                return line == "q" || line == "Q" ? line::Go::Stop : line::Go::NextChip;
            }
            pollfd p[2] = {{0, POLLIN, 0}, {interruptFd_, POLLIN, 0}};
            int n = ::ppoll(p, interruptFd_ >= 0 ? 2 : 1, nullptr, nullptr);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return line::Go::EndOfInput;
            if (interruptFd_ >= 0 && (p[1].revents & POLLIN)) return line::Go::Interrupted;
            char block[256];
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
    if (c.fuseAtFault >= 0)
        text += ", fuse at fault " + FuseNumberText(static_cast<unsigned>(c.fuseAtFault));
    if (c.exitCode != EXIT_LINK_FAILURE) {
        if (c.verdict == Verdict::AlreadyProgrammed)
            text += ", the chip already holds the map";
        else if (c.correctable)
            text += *c.correctable ? ", can be completed" : ", cannot be corrected";
    }
    return text;
}

// One port of the run as the command line shows it: its streams (each line starting with the
// port when there are several), its result and its steps' face.
struct PortFace {
    CliOptions options;
    std::unique_ptr<PrefixedStream> out, err;
    Console console;
    RunResult& report;
    CommandState state;  // what a Run of the steps' face needs
    std::unique_ptr<Run> run;
    std::unique_ptr<PrintedSteps> steps;
    FILE* lines = nullptr;  // the chip lines and the tally

    PortFace(const CliOptions& o, RunResult& r) : options(o), report(r) {}
};

class CliLineFace : public line::LineFace {
  public:
    CliLineFace(std::vector<std::unique_ptr<PortFace>>& ports, FILE* lines)
        : ports_(ports), lines_(lines) {}

    void Header(const line::RunStartRecord& s) override {
        std::string names;
        for (auto& p : ports_) names += (names.empty() ? "" : ", ") + p->state.portName;
        std::string who;
        auto add = [&who](const char* what, const std::string& value) {
            if (!value.empty()) who += std::string("; ") + what + " " + Shown(value);
        };
        add("station", s.id.station);
        add("operator", s.id.operatorName);
        add("lot", s.id.lot);
        add("job", s.id.job);
        std::fprintf(lines_, "run %s: %s (sha256 %s...), checksum %s, %s, %ld baud\n",
                     s.id.runId.c_str(), Shown(s.file).c_str(), s.fileSha256.substr(0, 12).c_str(),
                     s.checksum ? ChecksumText(*s.checksum).c_str() : "none", s.type.c_str(),
                     s.rate);
        std::fprintf(lines_, "  %s %s%s\n", ports_.size() == 1 ? "port" : "ports", names.c_str(),
                     who.c_str());
        std::fflush(lines_);
    }
    StepObserver& Steps(size_t port, long) override {
        PortFace& p = *ports_[port];
        p.steps = std::make_unique<PrintedSteps>(*p.run, true);
        return *p.steps;
    }
    void Error(size_t port, const std::string& text) override {
        PrintError(ports_[port]->console, text);
    }
    void Note(size_t port, const std::string& text) override {
        PortFace& p = *ports_[port];
        PrintNote(p.console, p.options, text);
    }
    void Chip(size_t port, const line::ChipRecord& chip, const line::Tally& tally) override {
        PortFace& p = *ports_[port];
        if (p.steps) p.steps->Finish();
        std::fprintf(p.lines, "chip %ld: %s (%s)\n", chip.chip, ChipVerdictText(chip).c_str(),
                     TallyText(tally).c_str());
        std::fflush(p.lines);
    }
    void SinkNote(const std::string& text) override {
        std::lock_guard<std::mutex> hold(noteLock_);
        std::fprintf(stderr, "ktprog-cli: %s\n", text.c_str());
    }

    // A name from outside (a file, an operator) as one line: control characters shown, never
    // obeyed.
    static std::string Shown(const std::string& text) {
        std::string shown;
        for (unsigned char c : text) {
            if (c == '\n')
                shown += "\\n";
            else if (c < 0x20 || c == 0x7F) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", c);
                shown += hex;
            } else {
                shown += static_cast<char>(c);
            }
        }
        return shown;
    }

  private:
    std::vector<std::unique_ptr<PortFace>>& ports_;
    FILE* lines_;
    std::mutex noteLock_;
};

}  // namespace

namespace {

// The order of the run as the command line gives it, over the station's settings.
line::ProductionOrder OrderOf(const CliOptions& options, const ProductionOptions& production,
                              const CommandState& station, InterruptSource* interrupt) {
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
    order.interruptFd = interrupt ? interrupt->Fd() : -1;
    order.takeSignal = [interrupt] { return interrupt ? interrupt->Take() : 0; };
    return order;
}

}  // namespace

int RunProduction(const CliOptions& options, Console& console,
                  const std::vector<std::string>& ports, const ProductionOptions& production,
                  Results& results) {
    const auto start = std::chrono::steady_clock::now();
    const std::vector<std::string> portList =
        ports.empty() ? std::vector<std::string>{options.port} : ports;
    const bool several = portList.size() > 1;
    results.clear();
    for (size_t i = 0; i < portList.size(); ++i)
        results.push_back(std::make_unique<RunResult>("run"));
    std::mutex outLock, errLock;
    std::vector<std::unique_ptr<PortFace>> faces;
    for (size_t i = 0; i < portList.size(); ++i) {
        auto p = std::make_unique<PortFace>(options, static_cast<RunResult&>(*results[i]));
        p->options.port = portList[i];
        p->console = console;
        p->console.result = &p->report;
        if (several) {
            p->out = std::make_unique<PrefixedStream>(console.out, portList[i] + ": ", outLock);
            p->err = std::make_unique<PrefixedStream>(console.err, portList[i] + ": ", errLock);
            p->console.out = p->out->stream();
            p->console.err = p->err->stream();
        }
        p->lines = options.json ? p->console.err : p->console.out;
        p->run = std::make_unique<Run>(Run{p->options, p->console, p->state, p->console.out,
                                           &p->report, options.verbosity == Verbosity::Verbose});
        faces.push_back(std::move(p));
    }
    // What the set-up says concerns the run: said once, and kept in every port's result.
    RunResult& first = faces.front()->report;
    Console setup = console;
    setup.result = &first;
    auto finish = [&](int code) {
        for (auto& p : faces) {
            if (&p->report != &first) p->report.messages = first.messages;
            p->report.type = first.type;
            p->report.exitCode = code;
            p->report.seconds = SecondsSince(start);
        }
        return code;
    };

    if (production.file.empty() && production.jobPath.empty()) {
        PrintError(setup,
                   "run needs a JEDEC file or --job NAME.ktjob: ktprog-cli -p COM2 -t "
                   "KT5530A run clock.jed --log chips.jsonl");
        return finish(EXIT_USAGE);
    }
    // The station's settings and the type named; then where each port leads.
    CommandState station;
    if (int rc = StartCore(options, setup, station)) return finish(rc);
    for (auto& p : faces) {
        p->state.selection = station.selection;
        p->state.linkSettings = station.linkSettings;
        if (!ChoosePort(*p->run)) return finish(EXIT_USAGE);
    }
    if (!production.storeUrl.empty()) WarnOfPasswordInUrl(setup, production.storeUrl);

    line::ProductionOrder order = OrderOf(options, production, station, console.interrupt);
    for (auto& p : faces)
        order.ports.push_back(
            {p->options.port, p->state.devicePath, p->state.portName, p->run->PortShortName()});
    line::ProductionSetup prepared = line::PrepareProduction(order, OpenStoreSink);
    FileFacts& facts = first.facts;
    if (const std::optional<line::GateReport>& gate = prepared.gate)
        SayFindings(options, setup, gate->check, MapUse::Production, gate->name, *gate->type,
                    &facts);
    for (const line::SetupMessage& m : prepared.messages)
        m.error ? PrintError(setup, m.text) : PrintWarning(setup, m.text);
    facts.file = prepared.start.file.empty() ? AbsolutePath(production.file) : prepared.start.file;
    facts.fileSha256 = prepared.start.fileSha256;
    facts.checksum = prepared.start.checksum;
    if (!prepared.start.type.empty()) first.type = prepared.start.type;
    for (auto& p : faces) {
        if (&p->report != &first) p->report.facts = facts;
        p->report.port = p->state.devicePath;
        p->report.rate = prepared.plan.settings.activeBaudRate;
    }
    if (!prepared.Ready()) return finish(prepared.exitCode);
    finish(EXIT_OK);

    Operator feed(console.err, order.interruptFd);
    CliLineFace face(faces, options.json ? console.err : console.out);
    line::ProductionResult result = line::RunProduction(prepared, feed, face);

    for (size_t i = 0; i < faces.size(); ++i) {
        PortFace& p = *faces[i];
        line::PortResult& port = result.ports[i];
        p.report.driverVersion = port.driverVersion;
        p.report.runId = result.start.id.runId;
        p.report.tally = port.tally;
        p.report.stopReason = port.stoppedBy.value_or(result.end.stoppedBy);
        p.report.chips = std::move(port.chips);
        p.report.recordsWaiting = result.recordsWaiting;
        std::fprintf(p.lines, "tally: %s, %s\n",
                     Plural(port.tally.Chips(), "chip", "chips").c_str(),
                     TallyText(port.tally).c_str());
        std::fflush(p.lines);
    }
    if (several) {
        const line::Tally& t = result.end.tally;
        FILE* total = options.json ? console.err : console.out;
        std::fprintf(total, "total: %s on %zu ports, %s; yield %.1f %% of %ld judged\n",
                     Plural(t.Chips(), "chip", "chips").c_str(), faces.size(), TallyText(t).c_str(),
                     t.Yield(), t.Judged());
        std::fflush(total);
    }
    for (size_t i = 0; i < faces.size(); ++i) {
        faces[i]->report.exitCode = result.ports[i].exitCode;
        faces[i]->report.seconds = SecondsSince(start);
    }
    return result.exitCode;
}
