// The machine-readable form of what commands did: one JSON object per command (an array of them
// for several ports).
#pragma once

#include <string>
#include <vector>

#include "cli/report.h"

// The word for an exit code: "ok", "link-failure", "device-failure", "file-error",
// "usage-error", "interrupted".
std::string ResultWord(int exitCode);

// The command's object, on one line without its end.
std::string ReportJson(const CommandReport& report);
// The objects of several ports' commands as an array, on one line without its end.
std::string ReportsJson(const std::vector<CommandReport>& reports);
// The object of a command line the parser refused (`command` empty when none was named).
std::string UsageErrorJson(const std::string& command, const std::string& message);
// The product's version, as every record of a run carries it: "2.4.0".
const char* ProgramVersion();
