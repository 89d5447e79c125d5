// The machine-readable forms of what commands did: one JSON object per command (an array of
// them for several ports), and one JSON line per chip of a production run's log.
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
// One chip of a production run, with what the run works with (port, type, file, checksum,
// driver version), on one line without its end.
std::string ChipLogLine(const CommandReport& run, const ChipRecord& chip);
// The records that open and close a production run in its log: the file (with its SHA-256), the
// type, the ports, the rate, the program's version and who ran it; the tally (in all and per
// port) and what stopped it.
std::string RunStartLogLine(const std::string& time, const std::vector<CommandReport>& ports);
std::string RunEndLogLine(const std::string& time, const std::vector<CommandReport>& ports,
                          const std::string& stopReason);
// The product's version, as every record of a run carries it: "2.4.0".
const char* ProgramVersion();
