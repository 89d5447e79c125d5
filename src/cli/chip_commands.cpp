// The commands that talk to the programmer. Each brings the link up as the desktop's start-up
// does, runs the steps of the matching operation dialog, prints its outcome lines, and ends
// the session as the desktop's shutdown does.
#include "cli/chip_commands.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "catalogue/catalogue.h"
#include "catalogue/fuse_buffer.h"
#include "cli/progress_line.h"
#include "jedec/jedec_writer.h"
#include "link/bringup.h"
#include "link/protocol.h"
#include "link/serial_port.h"
#include "operations/outcome_texts.h"
#include "operations/transfers.h"
#include "platform/system/files.h"

namespace {

std::string TrimRight(const char* text) {
    std::string s(text);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Where outcome lines go: stdout, unless stdout carries a fuse map.
FILE* outcomeStream = stdout;

void Outcome(const char* text) {
    std::fprintf(outcomeStream, "%s\n", TrimRight(text).c_str());
}

void Running(const CliOptions& options, const char* text) {
    if (options.verbosity != Verbosity::Quiet) Outcome(text);
}

// After a blank-check or verify failure the counter holds the fuse at fault.
void FuseAtFault(const ProgressLine& progress) {
    std::fprintf(outcomeStream, "Fuse at fault : %s\n", progress.lastText().c_str());
}

int ExitCodeFor(uint16_t result) {
    return result == 0 ? EXIT_OK : result == 2 ? EXIT_DEVICE_FAILURE : EXIT_LINK_FAILURE;
}

// -p: COM1..COM4 (any case) or a device path, which then stands in for the settings' port.
bool ChoosePort(const CliOptions& options) {
    if (options.port.empty()) return true;
    std::string p = options.port;
    if (p.size() == 4 && std::toupper(static_cast<unsigned char>(p[0])) == 'C' &&
        std::toupper(static_cast<unsigned char>(p[1])) == 'O' &&
        std::toupper(static_cast<unsigned char>(p[2])) == 'M' && p[3] >= '1' && p[3] <= '4') {
        linkSettings.portIndex = static_cast<int16_t>(p[3] - '1');
        return true;
    }
    if (p.find('/') == std::string::npos) {
        PrintError("unknown port '" + p +
                   "': give COM1-COM4 or a device path such as /dev/ttyUSB0");
        return false;
    }
    std::string var = "KTPROG_COM" + std::to_string(linkSettings.portIndex + 1);
    setenv(var.c_str(), p.c_str(), 1);
    return true;
}

void ChooseRate(const CliOptions& options) {
    if (options.rate == 0) return;
    for (int16_t i = 0; i < baudCount; ++i)
        if (baudRates[i] == options.rate) linkSettings.baudIndex = i;
}

std::string PortName() {
    int n = linkSettings.portIndex + 1;
    return "COM" + std::to_string(n) + " (" + PortDevicePath(n) + ")";
}

// Why a port could not be opened, with the fix where there is one.
std::string OpenFailureText(int handle, int error) {
    switch (handle) {
        case -1:
            return "no such device; connect the adapter or point KTPROG_COM<n> at it";
        case -2:
            return "busy: another program holds the port; close it and try again";
        case -10:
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
    ~Session() {
        if (portHandle >= 0) {
            SendCommand(CMD_SHUTDOWN);
            DelayMs(10);
        }
        ClosePort();
    }

    // Opens the port and brings the link up; with `identify` false only the rate agreement.
    int Connect(const CliOptions& options, bool identify = true) {
        if (!ChoosePort(options)) return EXIT_USAGE;
        ChooseRate(options);
        linkSettings.activeBaudRate = baudRates[linkSettings.baudIndex];
        if (!OpenPort(static_cast<uint16_t>(linkSettings.portIndex + 1))) {
            PrintError("cannot open " + PortName() + ": " +
                       OpenFailureText(portHandle, LastOpenError()));
            return EXIT_LINK_FAILURE;
        }
        if (options.verbosity == Verbosity::Verbose)
            PrintNote(options, "bringing the link up on " + PortName() + " at " +
                                   std::to_string(linkSettings.activeBaudRate) + " baud");
        uint16_t rc = identify ? ConnectProgrammer(linkSettings.baudIndex)
                               : BringUpLink(linkSettings.baudIndex);
        if (rc != 0) {
            PrintError(
                "the programmer on " + PortName() +
                (identify ? " did not answer or did not identify itself" : " did not answer") +
                "; check that it is connected and switched on");
            return EXIT_LINK_FAILURE;
        }
        return EXIT_OK;
    }
};

unsigned TotalFuses() {
    return static_cast<uint16_t>(fuseGeometry.totalFuses);
}

// A single-step run (Read, Blank check, Verify): pass indicator off, the operation, its outcome.
int SingleStep(const CliOptions& options, const SingleStepTexts& texts,
               uint16_t (*operation)(CounterField&)) {
    SetPassIndicator(false);
    Running(options, texts.running);
    ProgressLine progress(TotalFuses());
    uint16_t result = operation(progress);
    progress.Finish();
    if (result == 0) {
        Outcome(texts.success);
        SetPassIndicator(true);
    } else {
        Outcome(texts.failure);
        if (result == 2)
            FuseAtFault(progress);
        else
            PrintError("the programmer stopped answering; check the link and try again");
    }
    return ExitCodeFor(result);
}

struct Step {
    const StepLines* lines;
    uint16_t (*operation)(CounterField&);
};

// A multi-step run (Program, Auto): each selected step in order until one fails.
int MultiStep(const CliOptions& options, std::initializer_list<Step> steps) {
    SetPassIndicator(false);
    uint16_t result = 0;
    size_t left = steps.size();
    for (const Step& step : steps) {
        --left;
        Running(options, step.lines->first);
        ProgressLine progress(TotalFuses());
        result = step.operation(progress);
        progress.Finish();
        if (result != 0) {
            Outcome(step.lines->failure);
            if (result == 2)
                FuseAtFault(progress);
            else if (step.lines == &PROGRAM_STEP)
                PrintError(
                    "a byte was not acknowledged or the programmer stopped answering; the chip "
                    "may be partly programmed");
            else
                PrintError("the programmer stopped answering; check the link and try again");
            break;
        }
        Outcome(step.lines->success);
        if (left == 0) SetPassIndicator(true);
    }
    return ExitCodeFor(result);
}

uint16_t ReadIntoWorkingMap(CounterField& counter) {
    return ReadDevice(FuseBuffer, READ_RETRIES_WORKING, counter);
}

}  // namespace

int RunPorts(const CliOptions&) {
    for (uint16_t n = 1; n <= portCount; ++n) {
        OpenPort(n);
        int handle = portHandle;
        int error = LastOpenError();
        ClosePort();
        bool present = !(handle == -1 || handle == -2 || handle == -10);
        std::string verdict = handle >= 0 ? "present"
                              : present   ? "present, but " + OpenFailureText(handle, error)
                                          : "absent: " + OpenFailureText(handle, error);
        std::printf("COM%u  %-24s %s\n", n, PortDevicePath(n), verdict.c_str());
    }
    return EXIT_OK;
}

int RunIdent(const CliOptions& options) {
    Session session;
    if (int rc = session.Connect(options, false)) return rc;
    bool identified = IdentifyProgrammer() == 0;
    uint8_t major = 0, minor = 0;
    QueryDriverVersion(major, minor);
    std::printf("%s\n",
                identified ? "Programmer identified" : "Programmer did not identify itself");
    std::printf("Driver version : V%d.%02d\n", major, minor);
    if (!identified)
        PrintError("the device on " + PortName() + " answers but is not the expected programmer");
    return identified ? EXIT_OK : EXIT_LINK_FAILURE;
}

int RunRead(const CliOptions& options, const std::string& outFile) {
    if (outFile.empty()) outcomeStream = stderr;
    Session session;
    if (int rc = session.Connect(options)) return rc;
    int rc = SingleStep(options, READ_TEXTS, ReadIntoWorkingMap);
    if (rc != EXIT_OK) return rc;
    checksum = ComputeChecksum();
    if (outFile.empty()) {
        std::string map = FormatJedecFile();
        std::fwrite(map.data(), 1, map.size(), stdout);
        return std::fflush(stdout) == 0 ? EXIT_OK : EXIT_FILE_ERROR;
    }
    JedecWriteResult w = SaveJedecFile(outFile);
    if (w.status != JedecWriteStatus::Written) {
        PrintError("cannot write " + outFile + ": " + ErrorText(w.error));
        return EXIT_FILE_ERROR;
    }
    return EXIT_OK;
}

int RunBlank(const CliOptions& options) {
    Session session;
    if (int rc = session.Connect(options)) return rc;
    return SingleStep(options, BLANK_TEXTS, BlankCheckDevice);
}

int RunProgram(const CliOptions& options, const std::string& file, bool verify) {
    if (int rc = LoadMap(file)) return rc;
    Session session;
    if (int rc = session.Connect(options)) return rc;
    if (verify)
        return MultiStep(options, {{&PROGRAM_STEP, ProgramDevice}, {&VERIFY_STEP, VerifyDevice}});
    return MultiStep(options, {{&PROGRAM_STEP, ProgramDevice}});
}

int RunVerify(const CliOptions& options, const std::string& file) {
    if (int rc = LoadMap(file)) return rc;
    Session session;
    if (int rc = session.Connect(options)) return rc;
    return SingleStep(options, VERIFY_TEXTS, VerifyDevice);
}

int RunAuto(const CliOptions& options, const std::string& file) {
    if (int rc = LoadMap(file)) return rc;
    Session session;
    if (int rc = session.Connect(options)) return rc;
    return MultiStep(options, {{&BLANK_STEP, BlankCheckDevice},
                               {&PROGRAM_STEP, ProgramDevice},
                               {&VERIFY_STEP, VerifyDevice}});
}
