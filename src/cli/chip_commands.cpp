// The commands that talk to the programmer. Each brings the link up as the desktop's start-up
// does, runs the steps of the matching operation dialog, prints its outcome lines, and ends
// the session as the desktop's shutdown does. An interrupt ends the session in order: the
// transfer is closed, the programmer told, the port's line settings given back.
#include "cli/chip_commands.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/fuse_map.h"
#include "cli/interrupt.h"
#include "cli/port_commands.h"
#include "cli/progress_line.h"
#include "cli/session.h"
#include "jedec/jedec_writer.h"
#include "link/bringup.h"
#include "link/port_diagnosis.h"
#include "link/protocol.h"
#include "link/serial_port.h"
#include "operations/chip_differences.h"
#include "operations/chip_fate.h"
#include "operations/outcome_texts.h"
#include "operations/session.h"
#include "operations/steps.h"
#include "operations/transfers.h"
#include "platform/system/files.h"
#include "platform/system/serial.h"
#include "settings/port_bindings.h"

namespace {

std::string TrimRight(const std::string& text) {
    std::string s(text);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

}  // namespace

bool ChoosePort(const Run& run) {
    const std::string& p = run.options.port;
    CommandState& state = run.state;
    if (!p.empty() && PortNumberOf(p) == 0) {
        if (p.find('/') == std::string::npos) {
            run.Error("unknown port '" + p +
                      "': give COM1-COM4 or a device path such as /dev/ttyUSB0");
            return false;
        }
        state.devicePath = p;
        state.portName = p;
        return true;
    }
    if (!p.empty()) state.linkSettings.portIndex = static_cast<int16_t>(p[3] - '1');
    int n = state.linkSettings.portIndex + 1;
    state.devicePath = run.options.devices[static_cast<size_t>(n - 1)].path;
    state.portName = "COM" + std::to_string(n) + " (" + state.devicePath + ")";
    return true;
}

void ChooseRate(const CliOptions& options, LinkSettings& link) {
    SelectRate(link, options.rate);
}

namespace {

// The explanation lines list the first few differences; the report holds them all.
constexpr size_t LISTED_DIFFERENCES = 8;

// After a blank-check or verify failure: what the chip holds where it was compared, and what can
// still be done with it ("cannot be corrected" once a fuse the map leaves intact is programmed).
void PrintDifferences(const Run& run, const StepsResult& result, const ChipFate& fate) {
    const bool blank = result.againstBlank;
    if (fate.fuseAtFault >= 0)
        run.Outcome("Fuse at fault : " + FuseNumberText(static_cast<unsigned>(fate.fuseAtFault)));
    run.Outcome((blank ? "Fuses programmed : " : "Fuses differing : ") +
                std::to_string(result.differences.size()));
    for (size_t i = 0; i < result.differences.size() && i < LISTED_DIFFERENCES; ++i)
        run.Outcome("  " + DifferenceText(result.differences[i], blank));
    if (result.differences.size() > LISTED_DIFFERENCES) run.Outcome("  \u2026");
    if (!result.Judged()) return;
    const std::string why = VerdictReason(result.judgement);
    run.Outcome(std::string("Verdict : ") + VerdictText(result.judgement.verdict) +
                (why.empty() ? "" : " (" + why + ")"));
}

}  // namespace

// --- Run

void Run::Outcome(const std::string& text) const {
    std::string line = TrimRight(text);
    std::fprintf(outcomes, "%s\n", line.c_str());
    if (console.result) console.result->outcome.push_back(line);
}

void Run::Running(const std::string& text) const {
    if (options.verbosity != Verbosity::Quiet) Outcome(text);
}

std::string Run::PortShortName() const {
    const std::string& p = options.port;
    if (!p.empty() && PortNumberOf(p) == 0) return p;
    return "COM" + std::to_string(state.linkSettings.portIndex + 1);
}

unsigned Run::TotalFuses() const {
    return static_cast<uint16_t>(state.map.fuseGeometry.totalFuses);
}

// --- Session

Session::~Session() {
    SerialLink& link = run_.Link();
    // The interrupt is taken, so that the command reports it; the ending's own waits work.
    if (link.Interrupted() && run_.console.interrupt) run_.console.interrupt->Take();
    EndSession(link);
}

int Session::Connect(bool identify) {
    CommandState& state = run_.state;
    if (!ChoosePort(run_)) return EXIT_USAGE;
    ChooseRate(run_.options, state.linkSettings);
    if (ChipResult* result = run_.result) {
        result->port = state.devicePath;
        result->rate = state.linkSettings.activeBaudRate;
    }
    if (run_.console.interrupt) state.link.interruptFd = run_.console.interrupt->Fd();
    if (run_.options.verbosity == Verbosity::Verbose) {
        // What each exchange that went wrong expected, and what came.
        Console& console = run_.console;
        const CliOptions& options = run_.options;
        state.link.trace.unexpected = [&console, &options](const std::string& text) {
            PrintNote(console, options, "ktprog-cli: " + text);
        };
        PrintNote(run_.console, run_.options,
                  "bringing the link up on " + state.portName + " at " +
                      std::to_string(state.linkSettings.activeBaudRate) + " baud");
    }
    const ConnectResult up =
        OpenSession(state.link, state.devicePath, state.linkSettings, identify);
    if (up.fault == ConnectFault::Interrupted) return Interrupted(false);
    if (up.Up()) return EXIT_OK;
    run_.Error(ConnectFailureText(up, state.link, state.portName));
    return EXIT_LINK_FAILURE;
}

int Session::Interrupted(bool programming) const {
    int signal = run_.console.interrupt ? run_.console.interrupt->Take() : 0;
    run_.Error(programming ? "interrupted: the chip may be partly programmed" : "interrupted");
    if (run_.console.result) run_.console.result->signal = signal;
    if (run_.result) run_.result->partlyProgrammed = programming;
    return EXIT_SIGNAL_BASE + signal;
}

// --- The steps' face

CounterField& PrintedSteps::StepStarting(StepKind kind, size_t, size_t) {
    if (run_.stepLines) run_.Running(TextsOf(kind, multiStep_).running);
    progress_ = std::make_unique<ProgressLine>(run_.console.err, kind, run_.state.map);
    return *progress_;
}

void PrintedSteps::StepEnded(StepKind kind, const Outcome& outcome, bool) {
    Finish();
    const StepTexts texts = TextsOf(kind, multiStep_);
    if (run_.stepLines) run_.Outcome(outcome.Ok() ? texts.success : texts.failure);
}

void PrintedSteps::Finish() {
    if (progress_) progress_->Finish();
    progress_.reset();
}

// --- Steps

StepsOutcome RunSteps(const Run& run, const StepPlan& plan, bool multiStep) {
    PrintedSteps printed(run, multiStep);
    StepsOutcome outcome;
    outcome.run = ::RunSteps(run.Link(), run.state.map, plan, printed);
    printed.Finish();
    const StepsResult& result = outcome.run;
    outcome.fate = FateOf(result);
    if (result.interrupted || result.Ok()) return outcome;
    outcome.exitCode = ExitCode(outcome.fate.exitClass);
    if (outcome.fate.exitClass == ExitClass::DeviceFailure) {
        if (run.stepLines) PrintDifferences(run, result, outcome.fate);
        return outcome;
    }
    run.Error(LinkFailureAdvice(result));
    if (run.stepLines) run.Outcome(ExplanationLine(result, run.PortShortName()));
    return outcome;
}

std::string DriverVersionText(uint8_t major, uint8_t minor) {
    char text[16];
    std::snprintf(text, sizeof text, "V%d.%02d", major, minor);
    return text;
}

// --- The commands

namespace {

// Ends a command after its steps: the interrupt, or the exit code; what they found recorded.
int Finish(const Run& run, Session& session, const StepsOutcome& outcome) {
    const StepsResult& result = outcome.run;
    const ChipFate& fate = outcome.fate;
    if (ChipResult* report = run.result) {
        report->failedStep = result.failedStep;
        report->fuseAtFault = fate.fuseAtFault;
        if (fate.exitClass == ExitClass::DeviceFailure)
            report->differences = DifferencesOf(result, fate);
        if (fate.exitClass == ExitClass::DeviceFailure ||
            fate.exitClass == ExitClass::LinkFailure) {
            report->verdict = fate.verdict;
            report->partlyProgrammed = result.partlyProgrammed;
        }
    }
    if (result.interrupted) return session.Interrupted(result.partlyProgrammed);
    return outcome.exitCode;
}

StepPlan Plan(std::initializer_list<StepKind> steps) {
    return {steps, false};
}

}  // namespace

int RunIdent(const CliOptions& options, Console& console, CommandState& state, ChipResult& result) {
    Run run{options, console, state, console.out, &result};
    Session session(run);
    if (int rc = session.Connect(false)) return rc;
    bool identified = IdentifyProgrammer(state.link) == LINK_UP;
    uint8_t major = 0, minor = 0;
    QueryDriverVersion(state.link, major, minor);
    if (state.link.Interrupted()) return session.Interrupted(false);
    const std::string version = DriverVersionText(major, minor);
    result.identified = identified;
    result.driverVersion = version;
    run.Outcome(identified ? "Programmer identified" : "Programmer did not identify itself");
    run.Outcome("Driver version : " + version);
    if (!identified)
        run.Error("the device on " + state.portName +
                  " answers but is not the expected programmer");
    return identified ? EXIT_OK : EXIT_LINK_FAILURE;
}

int RunRead(const CliOptions& options, Console& console, CommandState& state,
            const std::string& outFile, ChipResult& result) {
    Run run{options, console, state, outFile.empty() ? console.err : console.out, &result};
    Session session(run);
    if (int rc = session.Connect()) return rc;
    int rc = Finish(run, session, RunSteps(run, Plan({StepKind::Read}), false));
    if (rc != EXIT_OK) return rc;
    state.map.checksum = ComputeChecksum(state.map);
    result.facts.checksum = static_cast<uint16_t>(state.map.checksum);
    const DeviceType& type = state.selection.SelectedDeviceType();
    if (outFile.empty()) {
        std::string map = FormatJedecFile(state.map, type);
        result.map = map;
        if (std::fwrite(map.data(), 1, map.size(), console.out) != map.size() ||
            std::fflush(console.out) != 0) {
            run.Error("cannot write the fuse map to the standard output: " + ErrorText(errno));
            return EXIT_FILE_ERROR;
        }
        return EXIT_OK;
    }
    result.output = AbsolutePath(outFile);
    JedecWriteResult w = SaveJedecFile(outFile, state.map, type);
    if (w.status != JedecWriteStatus::Written) {
        run.Error("cannot write " + outFile + ": " + ErrorText(w.error));
        return EXIT_FILE_ERROR;
    }
    return EXIT_OK;
}

int RunBlank(const CliOptions& options, Console& console, CommandState& state, ChipResult& result) {
    Run run{options, console, state, console.out, &result};
    Session session(run);
    if (int rc = session.Connect()) return rc;
    return Finish(run, session, RunSteps(run, Plan({StepKind::Blank}), false));
}

int RunProgram(const CliOptions& options, Console& console, CommandState& state,
               const std::string& file, bool verify, ChipResult& result) {
    if (int rc = LoadMap(options, console, state, file, MapUse::Chip)) return rc;
    Run run{options, console, state, console.out, &result};
    Session session(run);
    if (int rc = session.Connect()) return rc;
    StepPlan plan = Plan({StepKind::Program});
    if (verify) plan.steps.push_back(StepKind::Verify);
    return Finish(run, session, RunSteps(run, plan, true));
}

int RunVerify(const CliOptions& options, Console& console, CommandState& state,
              const std::string& file, ChipResult& result) {
    if (int rc = LoadMap(options, console, state, file, MapUse::Chip)) return rc;
    Run run{options, console, state, console.out, &result};
    Session session(run);
    if (int rc = session.Connect()) return rc;
    return Finish(run, session, RunSteps(run, Plan({StepKind::Verify}), false));
}

int RunAuto(const CliOptions& options, Console& console, CommandState& state,
            const std::string& file, ChipResult& result) {
    if (int rc = LoadMap(options, console, state, file, MapUse::Chip)) return rc;
    Run run{options, console, state, console.out, &result};
    Session session(run);
    if (int rc = session.Connect()) return rc;
    return Finish(run, session, RunSteps(run, AutoPlan(), true));
}
