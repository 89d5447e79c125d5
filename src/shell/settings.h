// The program's directory and name, and the settings file KT_FTG1.DAT beside the program that
// remembers the port, the manufacturer, the device type and the baud rate between runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

extern std::string programName;       // "KT_FTG1.EXE" until the module path is split
extern std::string programDirectory;  // with its trailing separator; empty when there is none
extern std::string settingsPath;      // programDirectory + "KT_FTG1.DAT"

constexpr const char* SETTINGS_FILE_NAME = "KT_FTG1.DAT";
constexpr size_t SETTINGS_READ_LIMIT = 128;

// Splits a full path after its last '\', ':' or '/': the directory keeps the separator.
void SplitModulePath(const std::string& path, std::string& directory, std::string& name);
// Splits the running program's path into programDirectory and programName and forms settingsPath.
void FindProgramPaths();

// What a settings text yields: how many of the four values parsed, and the values.
struct ParsedSettings {
    int count = 0;
    long long values[4] = {};
};
ParsedSettings ParseSettings(const char* text, size_t size);
// Applies parsed values, each only when in range, then the port fall-back.
void ApplySettings(const ParsedSettings& parsed);

// Reads settingsPath; a missing or garbled file leaves the defaults. Always runs the fall-back
// to the lowest present port.
void LoadSettings();
// The four lines as they are written: "%X\r\n%d\r\n%d\r\n%d\r\n".
std::string FormatSettings();
// Writes settingsPath; returns whether it was written (failures are silent to the user).
bool SaveSettings();

// For tests: programName, programDirectory and settingsPath back to their initial values.
void ResetProgramPaths();
