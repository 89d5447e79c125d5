// The commands that talk to the programmer. Each brings the link up as the desktop's start-up
// does, runs the steps of the matching operation dialog, prints its outcome lines, and ends
// the session as the desktop's shutdown does.
#include "cli/chip_commands.h"

#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "catalogue/catalogue.h"
#include "catalogue/fuse_map.h"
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
    return error ? ErrorText(error) : "cannot be opened";
}

// The programmer session of one command: open and bring up, and end as the desktop's shutdown.
class Session {
  public:
    explicit Session(const Run& run) : run_(run) {}
    ~Session() {
        SerialLink& link = run_.state.link;
        if (link.IsOpen()) {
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
        if (run_.options.verbosity == Verbosity::Verbose)
            PrintNote(run_.console, run_.options,
                      "bringing the link up on " + state.portName + " at " +
                          std::to_string(state.linkSettings.activeBaudRate) + " baud");
        const LinkSettings& settings = state.linkSettings;
        uint16_t rc = identify ? ConnectProgrammer(state.link, settings, settings.baudIndex)
                               : BringUpLink(state.link, settings, settings.baudIndex);
        if (rc != LINK_UP) {
            run_.Error(
                "the programmer on " + state.portName +
                (identify ? " did not answer or did not identify itself" : " did not answer") +
                "; check that it is connected and switched on");
            return EXIT_LINK_FAILURE;
        }
        return EXIT_OK;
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

// A single-step run (Read, Blank check, Verify): pass indicator off, the operation, its outcome.
int SingleStep(const Run& run, const SingleStepTexts& texts, Operation operation) {
    SerialLink& link = run.state.link;
    SetPassIndicator(link, false);
    run.Running(texts.running);
    ProgressLine progress(run.console.err, run.TotalFuses());
    uint16_t result = operation(link, run.state.map, progress);
    progress.Finish();
    if (result == OPERATION_OK) {
        run.Outcome(texts.success);
        SetPassIndicator(link, true);
    } else {
        run.Outcome(texts.failure);
        if (result == DEVICE_FAILURE)
            run.FuseAtFault(progress);
        else
            run.Error("the programmer stopped answering; check the link and try again");
    }
    return ExitCodeFor(result);
}

struct Step {
    const StepLines* lines;
    Operation operation;
};

// A multi-step run (Program, Auto): each selected step in order until one fails.
int MultiStep(const Run& run, std::initializer_list<Step> steps) {
    SerialLink& link = run.state.link;
    SetPassIndicator(link, false);
    uint16_t result = OPERATION_OK;
    size_t left = steps.size();
    for (const Step& step : steps) {
        --left;
        run.Running(step.lines->first);
        ProgressLine progress(run.console.err, run.TotalFuses());
        result = step.operation(link, run.state.map, progress);
        progress.Finish();
        if (result != OPERATION_OK) {
            run.Outcome(step.lines->failure);
            if (result == DEVICE_FAILURE)
                run.FuseAtFault(progress);
            else if (step.lines == &PROGRAM_STEP)
                run.Error(
                    "a byte was not acknowledged or the programmer stopped answering; the chip "
                    "may be partly programmed");
            else
                run.Error("the programmer stopped answering; check the link and try again");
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
        bool present = !(handle == IE_BADID || handle == IE_OPEN || handle == IE_HARDWARE);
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
    int rc = SingleStep(run, READ_TEXTS, ReadIntoWorkingMap);
    if (rc != EXIT_OK) return rc;
    state.map.checksum = ComputeChecksum(state.map);
    const DeviceType& type = state.selection.SelectedDeviceType();
    if (outFile.empty()) {
        std::string map = FormatJedecFile(state.map, type);
        std::fwrite(map.data(), 1, map.size(), console.out);
        return std::fflush(console.out) == 0 ? EXIT_OK : EXIT_FILE_ERROR;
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
    return SingleStep(run, BLANK_TEXTS, BlankCheckDevice);
}

int RunProgram(const CliOptions& options, Console& console, CommandState& state,
               const std::string& file, bool verify) {
    if (int rc = LoadMap(console, state, file)) return rc;
    Run run{options, console, state, console.out};
    Session session(run);
    if (int rc = session.Connect()) return rc;
    if (verify) return MultiStep(run, {{&PROGRAM_STEP, Program}, {&VERIFY_STEP, VerifyDevice}});
    return MultiStep(run, {{&PROGRAM_STEP, Program}});
}

int RunVerify(const CliOptions& options, Console& console, CommandState& state,
              const std::string& file) {
    if (int rc = LoadMap(console, state, file)) return rc;
    Run run{options, console, state, console.out};
    Session session(run);
    if (int rc = session.Connect()) return rc;
    return SingleStep(run, VERIFY_TEXTS, VerifyDevice);
}

int RunAuto(const CliOptions& options, Console& console, CommandState& state,
            const std::string& file) {
    if (int rc = LoadMap(console, state, file)) return rc;
    Run run{options, console, state, console.out};
    Session session(run);
    if (int rc = session.Connect()) return rc;
    return MultiStep(
        run,
        {{&BLANK_STEP, BlankCheckDevice}, {&PROGRAM_STEP, Program}, {&VERIFY_STEP, VerifyDevice}});
}
