// The program's directory and name, and the settings file KT_FTG1.DAT beside the program that
// remembers the port, the manufacturer, the device type and the baud rate between runs. Parsing
// and formatting are functions of text and values; only LoadSettings and SaveSettings touch the
// file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"

constexpr const char* SETTINGS_FILE_NAME = "KT_FTG1.DAT";
constexpr size_t SETTINGS_READ_LIMIT = 128;

struct ProgramPaths {
    std::string programName = "KT_FTG1.EXE";  // until the module path is split
    std::string programDirectory;  // with its trailing separator; empty when there is none
    std::string settingsPath = SETTINGS_FILE_NAME;  // programDirectory + "KT_FTG1.DAT"
};

// Where the settings file is read and written. Beside the program when the program's directory
// can be written (a program unpacked into a folder of its own keeps its settings with it).
// Otherwise (a program installed where its user cannot write, /usr/bin) the user's own file in
// $XDG_CONFIG_HOME/ktprog/ (default ~/.config/ktprog/) is written, created on the first write;
// a file beside the program, if there, is still read first, the user's own over it.
struct SettingsFiles {
    std::vector<std::string> read;  // in this order, each one's values over the ones before
    std::string write;
};
SettingsFiles LocateSettingsFiles(const std::string& programDirectory, bool directoryWritable,
                                  const std::string& xdgConfigHome, const std::string& home);
// The same for the running user: whether the directory can be written, and the environment.
SettingsFiles LocateSettingsFiles(const std::string& programDirectory);
// The user's own directory of the program's files, with its trailing '/': $XDG_CONFIG_HOME/ktprog/
// (an absolute XDG_CONFIG_HOME only), else ~/.config/ktprog/.
std::string UserConfigDirectory(const std::string& xdgConfigHome, const std::string& home);
// Makes the directory a file of the user's own goes into, and its parent, where missing (for
// the user alone).
void MakeUserFileDirectory(const std::string& path);

// Splits a full path after its last '\', ':' or '/': the directory keeps the separator.
void SplitModulePath(const std::string& path, std::string& directory, std::string& name);
// The paths of a program whose file is `modulePath`.
ProgramPaths FindProgramPaths(const std::string& modulePath);

// What a settings text yields: how many of the four values parsed, and the values.
struct ParsedSettings {
    int count = 0;
    long long values[4] = {};
};
ParsedSettings ParseSettings(const char* text, size_t size);
// Applies parsed values, each only when in range.
void ApplySettingValues(const ParsedSettings& parsed, LinkSettings& link, Selection& selection);
// A port that is not present gives way to the lowest present port for the run; with no port
// present it stays.
void FallBackToPresentPort(const PortTable& ports, LinkSettings& link);
// Both: the values, then the fall-back.
void ApplySettings(const ParsedSettings& parsed, const PortTable& ports, LinkSettings& link,
                   Selection& selection);
// The four lines as they are written: "%X\r\n%d\r\n%d\r\n%d\r\n".
std::string FormatSettings(const LinkSettings& link, const Selection& selection);

// Reads the file at `path`; a missing or garbled file leaves the values as they are. Always
// runs the fall-back to the lowest present port.
void LoadSettings(const std::string& path, const PortTable& ports, LinkSettings& link,
                  Selection& selection);
// Reads every file to be read, in order, then runs the fall-back once. Returns the port the
// settings name (the default where no file names one) as it was before the fall-back: the port
// the user chose, which an adapter unplugged for one start must not cost.
int16_t LoadSettings(const SettingsFiles& files, const PortTable& ports, LinkSettings& link,
                     Selection& selection);
// Writes the file at `path`; returns whether it was written (failures are silent to the user). A
// pipe, a device or a directory in its place is never written nor waited on; `error` (when
// given) says why it was not written: the system's error code or NOT_A_REGULAR_FILE.
bool SaveSettings(const std::string& path, const LinkSettings& link, const Selection& selection,
                  int* error = nullptr);
// Writes the file to be written, making its directory first where it is missing.
bool SaveSettings(const SettingsFiles& files, const LinkSettings& link, const Selection& selection,
                  int* error = nullptr);
