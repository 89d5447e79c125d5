// ktprog-cli: the core from the command line, for scripts and production lines. Every command
// builds the state it works on and fills in the result it returns; while it works it says only
// what happens (progress, notes, warnings, errors) on the error stream it is given, so that
// several commands may run at once in one process. Its result is printed afterwards, as text or
// as JSON (results.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/fuse_map.h"
#include "cli/results.h"
#include "jedec/map_check.h"
#include "link/serial_port.h"
#include "outcomes/exit_codes.h"
#include "settings/settings.h"

class InterruptSource;

enum class Verbosity { Quiet, Normal, Verbose };

struct CliOptions {
    std::string port;  // "COM1".."COM4" or a device path; empty: from the settings file
    long rate = 0;     // 0: from the settings file
    std::string type;  // index or name; empty: from the settings file
    Verbosity verbosity = Verbosity::Normal;
    bool force = false;  // program, verify, auto, run, convert: a file the gate refuses goes on
    bool json = false;   // the result as one JSON object on the output stream, nothing else there
    PortDevices devices = ResolvePortDevices();  // what COM1..COM4 stand for
    // The device types there are (the built-in ones; a caller may give its own, which must
    // outlive the command).
    const Catalogue* catalogue = &builtInCatalogue;
};

// Where a command says what happens while it works (progress, notes, warnings, errors) and what
// interrupts it (null: nothing).
struct Console {
    FILE* err = stderr;
    InterruptSource* interrupt = nullptr;
};

// One command at work: its options, its console and the result it fills in.
struct CommandRun {
    const CliOptions& options;
    Console& console;
    CliResult& result;

    // "ktprog-cli: TEXT" on the error stream, and into the result's messages.
    void Error(const std::string& text) const;
    // "ktprog-cli: warning: TEXT" on the error stream.
    void Warning(const std::string& text) const;
    // TEXT on the error stream, unless quiet.
    void Note(const std::string& text) const;
};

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

// Start-up of the core: settings beside the program, the chosen type, both buffers cleared and
// the type's geometry set; the result names the type. Returns an exit code (EXIT_OK to go on).
int StartCore(const CommandRun& run, CommandState& state);
// Loads a JEDEC file into the working map as the desktop's Load does, then the checksum. The
// file is checked for its use first (MapUse, map_check.h): a refusing finding refuses it with
// exit 3 before anything is sent, naming the reason and nothing else, unless the options force
// it (then each reason is a warning). The result's file facts (CliResult::File) get what was
// found; with `checked`, the check is given back.
int LoadMap(const CommandRun& run, CommandState& state, const std::string& path, MapUse use,
            MapCheck* checked = nullptr);
// The same for a map's bytes that were read already; `path` names it.
int TakeMap(const CommandRun& run, CommandState& state, const std::string& path,
            const std::vector<uint8_t>& data, MapUse use, MapCheck* checked = nullptr);

// Says what the check of a file for `use` found, each finding once: a refusal as an error (and
// nothing else, unless the options force it), a warning, a note. The result's file facts get the
// findings' words and, for a chip or convert, whether --force let the file by.
void SayFindings(const CommandRun& run, const MapCheck& check, MapUse use, const std::string& path,
                 const DeviceType& type);

int RunDevices(const CommandRun& run, DevicesResult& result);
int RunChecksum(const CommandRun& run, CommandState& state, const std::string& path,
                ChecksumResult& result);
int RunConvert(const CommandRun& run, CommandState& state, const std::string& in,
               const std::string& out, FileResult& result);
// The file's QF and C fields and every finding of the check for a chip of the selected type;
// exit 3 when the file is damaged or no fuse map, and, with -t, when it is not for that type.
int RunInfo(const CommandRun& run, CommandState& state, const std::string& path,
            InfoResult& result);
