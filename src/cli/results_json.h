// The machine-readable form of what commands did: one JSON object per command (an array of them
// for several ports).
#pragma once

#include <string>
#include <vector>

#include "cli/results.h"

// The command's object, or (`asArray`: several ports) the objects of every port's as an array,
// on one line without its end.
std::string ResultsJson(const Results& results, bool asArray);
// The object of a command line the parser refused (`command` empty when none was named).
std::string UsageErrorJson(const std::string& command, const std::string& message);
// The product's version, as every record of a run carries it: "2.4.0".
const char* ProgramVersion();
