// The commands that talk to the programmer. Each brings the link up as the desktop's start-up
// does, runs the steps of the matching operation dialog, prints its outcome lines, and ends
// the session as the desktop's shutdown does. An interrupt ends the session in order: the
// transfer is closed, the programmer told, the port's line settings given back.
#include "cli/chip_commands.h"

#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "catalogue/catalogue.h"
#include "catalogue/fuse_map.h"
#include "cli/interrupt.h"
#include "cli/progress_line.h"
#include "jedec/jedec_writer.h"
#include "link/bringup.h"
#include "link/protocol.h"
#include "link/serial_port.h"
#include "operations/outcome_texts.h"
#include "operations/transfers.h"
#include "platform/system/files.h"
#include "platform/system/serial.h"

namespace {

std::string TrimRight(const char* text) {
    std::string s(text);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// One chip command's run: its options, console and state, and where outcome lines go (the
// output stream, unless that carries a fuse map).
struct Run {
    const CliOptions& options;
    Console& console;
    CommandState& state;
    FILE* outcomes;

    void Outcome(const char* text) const {
        std::fprintf(outcomes, "%s\n", TrimRight(text).c_str());
    }
    void Running(const char* text) const {
        if (options.verbosity != Verbosity::Quiet) Outcome(text);
    }
    // After a blank-check or verify failure the counter holds the fuse at fault.
    void FuseAtFault(const ProgressLine& progress) const {
        std::fprintf(outcomes, "Fuse at fault : %s\n", progress.lastText().c_str());
    }
    void Error(const std::string& text) const { PrintError(console, text); }
    unsigned TotalFuses() const { return static_cast<uint16_t>(state.map.fuseGeometry.totalFuses); }
    SerialLink& Link() const { return state.link; }
};

int ExitCodeFor(uint16_t result) {
    return result == OPERATION_OK     ? EXIT_OK
           : result == DEVICE_FAILURE ? EXIT_DEVICE_FAILURE
                                      : EXIT_LINK_FAILURE;
}

bool IsPortName(const std::string& p) {
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    return p.size() == 4 && upper(p[0]) == 'C' && upper(p[1]) == 'O' && upper(p[2]) == 'M' &&
           p[3] >= '1' && p[3] <= '4';
}

// -p: COM1..COM4 (any case) or a device path, which is opened as it stands.
bool ChoosePort(const Run& run) {
    const std::string& p = run.options.port;
    CommandState& state = run.state;
    if (!p.empty() && !IsPortName(p)) {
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
    state.devicePath = CommDevicePath(n);
    state.portName = "COM" + std::to_string(n) + " (" + state.devicePath + ")";
    return true;
}

void ChooseRate(const CliOptions& options, LinkSettings& link) {
    if (options.rate != 0)
        for (int16_t i = 0; i < baudCount; ++i)
            if (baudRates[i] == options.rate) link.baudIndex = i;
    link.activeBaudRate = baudRates[link.baudIndex];
}

// Why a port could not be opened, with the fix where there is one.
std::string OpenFailureText(int handle, int error) {
    switch (handle) {
        case IE_BADID:
            return "no such device; connect the adapter or point KTPROG_COM<n> at it";
        case IE_OPEN:
            return "busy: another program holds the port; close it and try again";
        case IE_HARDWARE:
            return "no serial hardware answers at this device";
        default:
            break;
    }
    if (error == EACCES || error == EPERM)
        return ErrorText(error) + "; add your user to the 'dialout' group (then log in again)";
    if (error == ENOTTY || error == EINVAL)
        return "not a serial device; give the serial port or USB adapter the programmer is on";
    return error ? ErrorText(error) : "cannot be opened";
}

std::string RateText(int16_t index) {
    return index >= 0 && index < baudCount ? std::to_string(baudRates[index]) + " baud"
                                           : "its rate";
}

// The programmer session of one command: open and bring up, and end as the desktop's shutdown.
class Session {
  public:
    explicit Session(const Run& run) : run_(run) {}
    ~Session() {
        SerialLink& link = run_.Link();
        if (link.Interrupted()) {
            // The interrupt is taken, so that the waits of the ending work again; a transfer
            // that was under way is closed before the programmer hears of the end.
            if (run_.console.interrupt) run_.console.interrupt->Take();
            link.ClearInterrupt();
            // What the programmer still sends for the closed transfer (a byte asked for, the
            // closing byte) is let come and thrown away, so that it answers no attention.
            if (WriteByte(link, ESC)) {
                DelayMs(10);
                FlushPort(link);
            }
        }
        if (link.IsOpen() && !link.LineLost()) {
            SendCommand(link, CMD_SHUTDOWN);
            DelayMs(10);
        }
        ClosePort(link);
    }

    // Opens the port and brings the link up; with `identify` false only the rate agreement.
    int Connect(bool identify = true) {
        CommandState& state = run_.state;
        if (!ChoosePort(run_)) return EXIT_USAGE;
        ChooseRate(run_.options, state.linkSettings);
        if (!OpenPort(state.link, state.devicePath)) {
            run_.Error("cannot open " + state.portName + ": " +
                       OpenFailureText(state.link.portHandle(), state.link.openError()));
            return EXIT_LINK_FAILURE;
        }
        if (run_.console.interrupt) state.link.interruptFd = run_.console.interrupt->Fd();
        if (run_.options.verbosity == Verbosity::Verbose)
            PrintNote(run_.console, run_.options,
                      "bringing the link up on " + state.portName + " at " +
                          std::to_string(state.linkSettings.activeBaudRate) + " baud");
        const LinkSettings& settings = state.linkSettings;
        BringUpReport report;
        uint16_t rc = identify
                          ? ConnectProgrammer(state.link, settings, settings.baudIndex, &report)
                          : BringUpLink(state.link, settings, settings.baudIndex, &report);
        if (state.link.Interrupted()) return Interrupted(false);
        if (rc == LINK_UP) return EXIT_OK;
        const std::string& port = state.portName;
        if (state.link.LineLost())
            run_.Error("the programmer on " + port + " was disconnected; reconnect it");
        else if (report.answeredAt < 0)
            run_.Error("the programmer on " + port +
                       " did not answer at any rate; check that it is connected and switched on");
        else if (!report.atConfiguredRate)
            run_.Error("the programmer on " + port + " answered at " + RateText(report.answeredAt) +
                       " but did not switch to " + RateText(settings.baudIndex) +
                       "; try another rate with -b");
        else
            run_.Error("the device on " + port +
                       " answers but did not identify itself as the programmer");
        return EXIT_LINK_FAILURE;
    }

    // Ends the command after an interrupt (the session's end follows when it goes): what to
    // say, and 128 + the signal's number.
    int Interrupted(bool programming) const {
        int signal = run_.console.interrupt ? run_.console.interrupt->Take() : 0;
        run_.Error(programming ? "interrupted: the chip may be partly programmed" : "interrupted");
        return EXIT_SIGNAL_BASE + signal;
    }

  private:
    const Run& run_;
};

using Operation = uint16_t (*)(SerialLink&, FuseMap&, CounterField&);

uint16_t ReadIntoWorkingMap(SerialLink& link, FuseMap& map, CounterField& counter) {
    return ReadDevice(link, map, ReadInto::FuseBuffer, READ_RETRIES_WORKING, counter);
}
uint16_t Program(SerialLink& link, FuseMap& map, CounterField& counter) {
    return ProgramDevice(link, map, counter);
}

// Why a step failed on the link's side, with what to do about it.
std::string LinkFailureText(const Run& run, const ProgressLine& progress, bool programming) {
    const std::string partly = programming ? "; the chip may be partly programmed" : "";
    if (run.Link().LineLost()) return "the programmer was disconnected; reconnect it" + partly;
    if (progress.firstUnanswered() >= 0) {
        char fuse[24];
        std::snprintf(fuse, sizeof fuse, "%03ld", progress.firstUnanswered());
        return std::string("the programmer stopped answering at fuse ") + fuse +
               "; check the link and try again" + partly;
    }
    if (programming)
        return "a byte was not acknowledged or the programmer stopped answering; the chip may be "
               "partly programmed";
    return "the programmer stopped answering; check the link and try again";
}

// A single-step run (Read, Blank check, Verify): pass indicator off, the operation, its outcome.
int SingleStep(const Run& run, Session& session, const SingleStepTexts& texts,
               Operation operation) {
    SerialLink& link = run.Link();
    SetPassIndicator(link, false);
    run.Running(texts.running);
    ProgressLine progress(run.console.err, run.TotalFuses());
    uint16_t result = operation(link, run.state.map, progress);
    progress.Finish();
    if (link.Interrupted()) return session.Interrupted(false);
    if (result == OPERATION_OK) {
        run.Outcome(texts.success);
        SetPassIndicator(link, true);
    } else {
        run.Outcome(texts.failure);
        if (result == DEVICE_FAILURE)
            run.FuseAtFault(progress);
        else
            run.Error(LinkFailureText(run, progress, false));
    }
    return ExitCodeFor(result);
}

struct Step {
    const StepLines* lines;
    Operation operation;
};

// A multi-step run (Program, Auto): each selected step in order until one fails.
int MultiStep(const Run& run, Session& session, std::initializer_list<Step> steps) {
    SerialLink& link = run.Link();
    SetPassIndicator(link, false);
    uint16_t result = OPERATION_OK;
    size_t left = steps.size();
    bool programmed = false;  // a program transfer has begun
    for (const Step& step : steps) {
        --left;
        run.Running(step.lines->first);
        ProgressLine progress(run.console.err, run.TotalFuses());
        const bool programming = step.lines == &PROGRAM_STEP;
        programmed = programmed || programming;
        result = step.operation(link, run.state.map, progress);
        progress.Finish();
        if (link.Interrupted()) return session.Interrupted(programmed);
        if (result != OPERATION_OK) {
            run.Outcome(step.lines->failure);
            if (result == DEVICE_FAILURE)
                run.FuseAtFault(progress);
            else
                run.Error(LinkFailureText(run, progress, programming));
            break;
        }
        run.Outcome(step.lines->success);
        if (left == 0) SetPassIndicator(link, true);
    }
    return ExitCodeFor(result);
}

}  // namespace

int RunPorts(Console& console) {
    for (uint16_t n = 1; n <= portCount; ++n) {
        std::string path = CommDevicePath(n);
        CommPort port;
        int error = 0;
        int handle = port.Open(path, &error);
        port.Close();
        // A port another program holds is there, only not free now.
        bool present = !(handle == IE_BADID || handle == IE_HARDWARE);
        std::string verdict = handle >= 0 ? "present"
                              : present   ? "present, but " + OpenFailureText(handle, error)
                                          : "absent: " + OpenFailureText(handle, error);
        std::fprintf(console.out, "COM%u  %-24s %s\n", n, path.c_str(), verdict.c_str());
    }
    return EXIT_OK;
}

int RunIdent(const CliOptions& options, Console& console, CommandState& state) {
    Run run{options, console, state, console.out};
    Session session(run);
    if (int rc = session.Connect(false)) return rc;
    bool identified = IdentifyProgrammer(state.link) == LINK_UP;
    uint8_t major = 0, minor = 0;
    QueryDriverVersion(state.link, major, minor);
    if (state.link.Interrupted()) return session.Interrupted(false);
    std::fprintf(console.out, "%s\n",
                 identified ? "Programmer identified" : "Programmer did not identify itself");
    std::fprintf(console.out, "Driver version : V%d.%02d\n", major, minor);
    if (!identified)
        run.Error("the device on " + state.portName +
                  " answers but is not the expected programmer");
    return identified ? EXIT_OK : EXIT_LINK_FAILURE;
}

int RunRead(const CliOptions& options, Console& console, CommandState& state,
            const std::string& outFile) {
    Run run{options, console, state, outFile.empty() ? console.err : console.out};
    Session session(run);
    if (int rc = session.Connect()) return rc;
    int rc = SingleStep(run, session, READ_TEXTS, ReadIntoWorkingMap);
    if (rc != EXIT_OK) return rc;
    state.map.checksum = ComputeChecksum(state.map);
    const DeviceType& type = state.selection.SelectedDeviceType();
    if (outFile.empty()) {
        std::string map = FormatJedecFile(state.map, type);
        if (std::fwrite(map.data(), 1, map.size(), console.out) != map.size() ||
            std::fflush(console.out) != 0) {
            run.Error("cannot write the fuse map to the standard output: " + ErrorText(errno));
            return EXIT_FILE_ERROR;
        }
        return EXIT_OK;
    }
    JedecWriteResult w = SaveJedecFile(outFile, state.map, type);
    if (w.status != JedecWriteStatus::Written) {
        run.Error("cannot write " + outFile + ": " + ErrorText(w.error));
        return EXIT_FILE_ERROR;
    }
    return EXIT_OK;
}

int RunBlank(const CliOptions& options, Console& console, CommandState& state) {
    Run run{options, console, state, console.out};
    Session session(run);
    if (int rc = session.Connect()) return rc;
    return SingleStep(run, session, BLANK_TEXTS, BlankCheckDevice);
}

int RunProgram(const CliOptions& options, Console& console, CommandState& state,
               const std::string& file, bool verify) {
    if (int rc = LoadMap(options, console, state, file, true)) return rc;
    Run run{options, console, state, console.out};
    Session session(run);
    if (int rc = session.Connect()) return rc;
    if (verify)
        return MultiStep(run, session, {{&PROGRAM_STEP, Program}, {&VERIFY_STEP, VerifyDevice}});
    return MultiStep(run, session, {{&PROGRAM_STEP, Program}});
}

int RunVerify(const CliOptions& options, Console& console, CommandState& state,
              const std::string& file) {
    if (int rc = LoadMap(options, console, state, file, true)) return rc;
    Run run{options, console, state, console.out};
    Session session(run);
    if (int rc = session.Connect()) return rc;
    return SingleStep(run, session, VERIFY_TEXTS, VerifyDevice);
}

int RunAuto(const CliOptions& options, Console& console, CommandState& state,
            const std::string& file) {
    if (int rc = LoadMap(options, console, state, file, true)) return rc;
    Run run{options, console, state, console.out};
    Session session(run);
    if (int rc = session.Connect()) return rc;
    return MultiStep(
        run, session,
        {{&BLANK_STEP, BlankCheckDevice}, {&PROGRAM_STEP, Program}, {&VERIFY_STEP, VerifyDevice}});
}
