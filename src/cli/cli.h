// ktprog-cli: the core from the command line, for scripts and production lines. Every command
// builds the state it works on and writes to the console it is given, so that several commands
// may run at once in one process.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/fuse_map.h"
#include "cli/report.h"
#include "link/serial_port.h"
#include "settings/settings.h"

// Exit codes scripts can rely on.
constexpr int EXIT_OK = 0;
constexpr int EXIT_LINK_FAILURE = 1;
constexpr int EXIT_DEVICE_FAILURE = 2;
constexpr int EXIT_FILE_ERROR = 3;
constexpr int EXIT_USAGE = 64;
// An interrupt by a signal: 128 + the signal's number, as a shell reports it.
constexpr int EXIT_SIGNAL_BASE = 128;

class InterruptSource;

enum class Verbosity { Quiet, Normal, Verbose };

struct CliOptions {
    std::string port;  // "COM1".."COM4" or a device path; empty: from the settings file
    long rate = 0;     // 0: from the settings file
    std::string type;  // index or name; empty: from the settings file
    Verbosity verbosity = Verbosity::Normal;
    bool force = false;  // program, verify, auto, convert: a file made for another fuse count
    bool json = false;   // the result as one JSON object on the output stream, nothing else there
};

// Where a command writes (results to `out`, progress and messages to `err`), what interrupts it
// (null: nothing) and where it records what it did (null: nowhere).
struct Console {
    FILE* out = stdout;
    FILE* err = stderr;
    InterruptSource* interrupt = nullptr;
    CommandReport* report = nullptr;
};

// Messages on the console's error stream: errors always (and into the report), notes unless
// quiet.
void PrintError(Console& console, const std::string& text);
void PrintNote(Console& console, const CliOptions& options, const std::string& text);

// What one command works on: the selection and link settings (the settings file beside the
// program, then the options), the fuse map of the selected type, and the link to the programmer.
struct CommandState {
    ProgramPaths paths;
    LinkSettings linkSettings;
    Selection selection;
    FuseMap map;
    SerialLink link;
    std::string devicePath;  // where the chosen port leads
    std::string portName;    // how messages name it: "COM2 (/dev/ttyS1)" or the path
};

// Start-up of the core: settings beside the program, the chosen type and port, both buffers
// cleared and the type's geometry set. Returns an exit code (EXIT_OK to go on).
int StartCore(const CliOptions& options, Console& console, CommandState& state);
// Loads a JEDEC file into the working map as the desktop's Load does, then the checksum. With
// `fitType`, a file whose QF field is damaged or names another fuse count than the selected
// type's is refused (unless the options force it): it was made for another device.
int LoadMap(const CliOptions& options, Console& console, CommandState& state,
            const std::string& path, bool fitType);

// Reads the regular file `path` whole, up to the size of the largest JEDEC file; 0 or an error
// code (errno, NOT_A_REGULAR_FILE, EFBIG).
int ReadInputFile(const std::string& path, std::vector<uint8_t>& data);
// What went wrong with an input file, for a message: "cannot open X: ..." and the like.
std::string InputFileError(const std::string& path, int error);

// The path as an absolute one, for records that outlive the working directory.
std::string AbsolutePath(const std::string& path);
// The QF and C fields of a JEDEC file and the checksum of its fuses: of its first QF fuses, or
// of the first `fuseCount` when it has no QF field (0: none then).
InfoReport InspectFile(const std::vector<uint8_t>& data, uint32_t fuseCount);
// Why the file must not be programmed from (a damaged field, a C field its fuses disagree
// with, more fuses than a map holds); empty when nothing is wrong.
std::string FileDamage(const std::string& path, const InfoReport& info);

int RunDevices(Console& console);
int RunChecksum(const CliOptions& options, Console& console, CommandState& state,
                const std::string& path);
int RunConvert(const CliOptions& options, Console& console, CommandState& state,
               const std::string& in, const std::string& out);
int RunInfo(const CliOptions& options, Console& console, const std::string& path);
