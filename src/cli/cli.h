// ktprog-cli: the core from the command line, for scripts and production lines.
#pragma once

#include <string>

// Exit codes scripts can rely on.
constexpr int EXIT_OK = 0;
constexpr int EXIT_LINK_FAILURE = 1;
constexpr int EXIT_DEVICE_FAILURE = 2;
constexpr int EXIT_FILE_ERROR = 3;
constexpr int EXIT_USAGE = 64;

enum class Verbosity { Quiet, Normal, Verbose };

struct CliOptions {
    std::string port;  // "COM1".."COM4" or a device path; empty: from the settings file
    long rate = 0;     // 0: from the settings file
    std::string type;  // index or name; empty: from the settings file
    Verbosity verbosity = Verbosity::Normal;
};

// Messages on stderr: errors always, notes unless quiet.
void PrintError(const std::string& text);
void PrintNote(const CliOptions& options, const std::string& text);

// Start-up of the core: settings beside the program, the chosen type, both buffers cleared
// and the type's geometry set. Returns an exit code (EXIT_OK to go on).
int StartCore(const CliOptions& options);
// Loads a JEDEC file into the working map as the desktop's Load does, then the checksum.
int LoadMap(const std::string& path);

int RunDevices();
int RunChecksum(const std::string& path);
int RunConvert(const std::string& in, const std::string& out);
int RunInfo(const CliOptions& options, const std::string& path);
