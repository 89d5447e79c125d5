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

// Strips spaces at the end alone; the indent of the difference lines stays.
std::string TrimRight(const std::string& text) {
    std::string s(text);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

}  // namespace

// Settles the port in one of three ways: a device path is taken as given, a COM name replaces the
// stored index, and an empty option leaves the stored index in force.
bool ChoosePort(const CommandRun& run, CommandState& state) {
    const std::string& p = run.options.port;
    if (!p.empty() && PortNumberOf(p) == 0) {
        // A name that is neither a COM port nor a path is refused here, before anything is opened.
        if (p.find('/') == std::string::npos) {
            run.Error("unknown port '" + p +
                      "': give COM1-COM4 or a device path such as /dev/ttyUSB0");
            return false;
        }
        state.devicePath = p;
        state.portName = p;
        return true;
    }
    // The digit is the fourth character, so "COM3" gives index 2. This relies on PortNumberOf
    // having accepted the name above.
    if (!p.empty()) state.linkSettings.portIndex = static_cast<int16_t>(p[3] - '1');
    int n = state.linkSettings.portIndex + 1;
    // The device table is indexed from 0, so port number 3 reads entry 2.
    state.devicePath = run.options.devices[static_cast<size_t>(n - 1)].path;
    state.portName = "COM" + std::to_string(n) + " (" + state.devicePath + ")";
    return true;
}

namespace {

// The explanation lines list the first few differences; the report holds them all.
constexpr size_t LISTED_DIFFERENCES = 8;

// After a blank-check or verify failure: what the chip holds where it was compared, and what can
// still be done with it ("cannot be corrected" once a fuse the map leaves intact is programmed).
void PrintDifferences(const ChipRun& run, const StepsResult& result, const ChipFate& fate) {
    // The same list is worded in two ways: against a blank chip the differences are programmed
    // fuses, against a map they are mismatches.
    const bool blank = result.againstBlank;
    if (fate.fuseAtFault >= 0)
        run.Outcome("Fuse at fault : " + FuseNumberText(static_cast<unsigned>(fate.fuseAtFault)));
    run.Outcome((blank ? "Fuses programmed : " : "Fuses differing : ") +
                std::to_string(result.differences.size()));
    for (size_t i = 0; i < result.differences.size() && i < LISTED_DIFFERENCES; ++i)
        run.Outcome("  " + DifferenceText(result.differences[i], blank));
    // With 9 differences, eight lines and an ellipsis are shown; with exactly 8 there is no
    // ellipsis.
    if (result.differences.size() > LISTED_DIFFERENCES) run.Outcome("  \u2026");
    // Without a judgement there is no verdict to print, so the lines end here.
    if (!result.Judged()) return;
    const std::string why = VerdictReason(result.judgement);
    run.Outcome(std::string("Verdict : ") + VerdictText(result.judgement.verdict) +
                (why.empty() ? "" : " (" + why + ")"));
}

}  // namespace

// --- ChipRun

void ChipRun::Outcome(const std::string& text) const {
    // The live stream and the recorded outcome get the same trimmed text.
    std::string line = TrimRight(text);
    if (live) {
        std::fprintf(live, "%s\n", line.c_str());
        // Flushed line by line, so that a step's text shows while the step is still running.
        std::fflush(live);
    }
    result.outcome.push_back(std::move(line));
}

void ChipRun::Running(const std::string& text) const {
    // Quiet drops these lines from the recorded outcome too, not just from the live stream.
    if (command.options.verbosity != Verbosity::Quiet) Outcome(text);
}

// Gives the device path as typed, or the COM name without the path that portName adds to it.
std::string ChipRun::PortShortName() const {
    const std::string& p = command.options.port;
    if (!p.empty() && PortNumberOf(p) == 0) return p;
    return "COM" + std::to_string(state.linkSettings.portIndex + 1);
}

// --- Session

Session::~Session() {
    // Runs on whichever way a command leaves, a failed Connect included, so the commands need no
    // closing code of their own.
    SerialLink& link = run_.Link();
    // The interrupt is taken, so that the command reports it; the ending's own waits work.
    InterruptSource* interrupt = run_.command.console.interrupt;
    if (link.Interrupted() && interrupt) interrupt->Take();
    EndSession(link);
}

// Picks the port and rate, hooks up the interrupt and the trace, then opens the link. Callers take
// any result other than 0 as the exit code to return at once.
int Session::Connect(BringUp bringUp) {
    const CommandRun& command = run_.command;
    CommandState& state = run_.state;
    if (!ChoosePort(command, state)) return EXIT_USAGE;
    SelectRate(state.linkSettings, command.options.rate);
    // Port and rate are recorded before the link is opened, so the result names them even when the
    // connection fails.
    run_.result.port = state.devicePath;
    run_.result.rate = state.linkSettings.activeBaudRate;
    // Handed over before OpenSession, so that an interrupt can also end the bring-up.
    if (command.console.interrupt) state.link.interruptFd = command.console.interrupt->Fd();
    if (command.options.verbosity == Verbosity::Verbose) {
        // What each exchange that went wrong expected, and what came.
        state.link.trace.unexpected = [&command](const std::string& text) {
            // The command is captured by reference, so it must outlive any use of this link that
            // can still report an exchange.
            command.Note("ktprog-cli: " + text);
        };
        command.Note("bringing the link up on " + state.portName + " at " +
                     std::to_string(state.linkSettings.activeBaudRate) + " baud");
    }
    const ConnectResult up = OpenSession(state.link, state.devicePath, state.linkSettings,
                                         bringUp == BringUp::RateAndIdentity);
    // Tested before the failure text, so that an interrupt is not reported as a link failure. No
    // step has run yet, hence false.
    if (up.fault == ConnectFault::Interrupted) return Interrupted(false);
    if (up.Up()) return EXIT_OK;
    run_.Error(ConnectFailureText(up, state.link, state.portName));
    return EXIT_LINK_FAILURE;
}

int Session::Interrupted(bool programming) const {
    InterruptSource* interrupt = run_.command.console.interrupt;
    // Taking the interrupt yields the signal number that goes into the exit code; without an
    // interrupt source it is 0.
    const int signal = interrupt ? interrupt->Take() : 0;
    run_.Error(programming ? "interrupted: the chip may be partly programmed" : "interrupted");
    run_.result.signal = signal;
    run_.result.partlyProgrammed = programming;
    return ExitCode(ExitClass::Interrupted, signal);
}

// --- The steps' face

CounterField& PrintedSteps::StepStarting(StepKind kind, size_t, size_t) {
    if (run_.stepLines) run_.Running(TextsOf(kind, multiStep_).running);
    // The step writes to the returned reference, which stays valid until Finish or the next
    // StepStarting destroys the object.
    progress_ = std::make_unique<ProgressLine>(run_.command.console.err, kind, run_.state.map);
    return *progress_;
}

void PrintedSteps::StepEnded(StepKind kind, const Outcome& outcome, bool) {
    // The progress line is closed first, so that the outcome text comes after it.
    Finish();
    const StepTexts texts = TextsOf(kind, multiStep_);
    if (run_.stepLines) run_.Outcome(outcome.Ok() ? texts.success : texts.failure);
}

// May be called repeatedly: after the first call there is no progress line left to close.
void PrintedSteps::Finish() {
    if (progress_) progress_->Finish();
    progress_.reset();
}

// --- Steps

StepsOutcome RunSteps(const ChipRun& run, const StepPlan& plan, bool multiStep) {
    PrintedSteps printed(run, multiStep);
    StepsOutcome outcome;
    // This is the overload that takes the link and the map; it does the work and reports back
    // through printed.
    outcome.run = ::RunSteps(run.Link(), run.state.map, plan, printed);
    // Closes a progress line left open when the run stopped without a StepEnded; otherwise it does
    // nothing.
    printed.Finish();
    const StepsResult& result = outcome.run;
    outcome.fate = FateOf(result);
    // An interrupt prints nothing here, because Finish passes it to Session::Interrupted, which
    // reports it.
    if (result.interrupted || result.Ok()) return outcome;
    // A chip that fails gets outcome lines with its differences; the failures that remain go to
    // the error output with advice on the link.
    if (outcome.fate.exitClass == ExitClass::DeviceFailure) {
        if (run.stepLines) PrintDifferences(run, result, outcome.fate);
        return outcome;
    }
    run.Error(LinkFailureAdvice(result));
    if (run.stepLines) run.Outcome(ExplanationLine(result, run.PortShortName()));
    return outcome;
}

// --- The commands

namespace {

// Ends a command after its steps: the interrupt, or the exit code; what they found recorded.
int Finish(const ChipRun& run, Session& session, const StepsOutcome& outcome) {
    // Copies the findings into the result before choosing the exit code, so that an interrupted
    // run keeps its failed step and fuse at fault.
    const StepsResult& steps = outcome.run;
    const ChipFate& fate = outcome.fate;
    ChipResult& result = run.result;
    result.failedStep = steps.failedStep;
    result.fuseAtFault = fate.fuseAtFault;
    if (fate.exitClass == ExitClass::DeviceFailure) result.differences = DifferencesOf(steps, fate);
    // A link failure is included because a transfer that broke off can leave the chip partly
    // programmed.
    if (fate.exitClass == ExitClass::DeviceFailure || fate.exitClass == ExitClass::LinkFailure) {
        result.verdict = fate.verdict;
        result.partlyProgrammed = steps.partlyProgrammed;
    }
    if (steps.interrupted) return session.Interrupted(steps.partlyProgrammed);
    return ExitCode(fate.exitClass);
}

StepPlan Plan(std::initializer_list<StepKind> steps) {
    return {steps, false};
}

// Brings the link up and runs the plan's steps.
int Steps(const ChipRun& run, const StepPlan& plan, bool multiStep) {
    // The exit code is worked out before this object is destroyed, so Finish can still take the
    // interrupt before the session is closed.
    Session session(run);
    if (int rc = session.Connect()) return rc;
    return Finish(run, session, RunSteps(run, plan, multiStep));
}

}  // namespace

int RunIdent(const CommandRun& command, CommandState& state, ChipResult& result) {
    const ChipRun run{command, state, result};
    Session session(run);
    // Only the rate is settled here. Identification follows as a separate exchange, so a device
    // that answers but is not the programmer can still have its driver version reported.
    if (int rc = session.Connect(Session::BringUp::RateOnly)) return rc;
    bool identified = IdentifyProgrammer(state.link) == LINK_UP;
    // Both start at 0, so the version text has defined values even if the query fills in nothing.
    uint8_t major = 0, minor = 0;
    QueryDriverVersion(state.link, major, minor);
    // One test covers both exchanges, and it comes before anything is recorded or printed.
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

int RunRead(const CommandRun& command, CommandState& state, const std::string& outFile,
            ChipResult& result) {
    const ChipRun run{command, state, result};
    // Set before connecting, so the result says where the map was meant to go even if the read
    // fails.
    result.mapToOutput = outFile.empty();
    Session session(run);
    if (int rc = session.Connect()) return rc;
    int rc = Finish(run, session, RunSteps(run, Plan({StepKind::Read}), false));
    // A failed or interrupted read ends here, so no incomplete map is formatted or saved.
    if (rc != EXIT_OK) return rc;
    // This also forces the type's fixed fuses into FuseBuffer, before the map is formatted or
    // saved.
    state.map.checksum = ComputeChecksum(state.map);
    result.facts.checksum = static_cast<uint16_t>(state.map.checksum);
    const DeviceType& type = state.selection.SelectedDeviceType();
    if (outFile.empty()) {
        result.map = FormatJedecFile(state.map, type);
        return EXIT_OK;
    }
    // Recorded before saving, so the result names the file even when it cannot be written.
    result.output = AbsolutePath(outFile);
    JedecWriteResult w = SaveJedecFile(outFile, state.map, type);
    if (w.status != JedecWriteStatus::Written) {
        run.Error("cannot write " + outFile + ": " + ErrorText(w.error));
        return EXIT_FILE_ERROR;
    }
    return EXIT_OK;
}

// Needs no map file, so it goes straight to the link.
int RunBlank(const CommandRun& command, CommandState& state, ChipResult& result) {
    return Steps({command, state, result}, Plan({StepKind::Blank}), false);
}

int RunProgram(const CommandRun& command, CommandState& state, const std::string& file,
               AfterProgramming after, ChipResult& result) {
    // The file is loaded before the link is opened, so a bad file ends the command without
    // contacting the programmer.
    if (int rc = LoadMap(command, state, file, MapUse::Chip)) return rc;
    StepPlan plan = Plan({StepKind::Program});
    // Added after Program, so that the comparison sees the chip as programming left it.
    if (after == AfterProgramming::Verify) plan.steps.push_back(StepKind::Verify);
    return Steps({command, state, result}, plan, true);
}

int RunVerify(const CommandRun& command, CommandState& state, const std::string& file,
              ChipResult& result) {
    // The map must be in place before Steps, which hands it to the run as the fuses to compare
    // with.
    if (int rc = LoadMap(command, state, file, MapUse::Chip)) return rc;
    return Steps({command, state, result}, Plan({StepKind::Verify}), false);
}

int RunAuto(const CommandRun& command, CommandState& state, const std::string& file,
            ChipResult& result) {
    if (int rc = LoadMap(command, state, file, MapUse::Chip)) return rc;
    // The steps come from the shared plan rather than a list here, and run with the multi-step
    // texts.
    return Steps({command, state, result}, AutoPlan(), true);
}
