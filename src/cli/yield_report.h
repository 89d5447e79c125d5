// `report LOG...`: what production runs' logs come to. The yield per type, and within a type per
// file (by its SHA-256), port and day; how chips failed (by step, by verdict); the fuses most
// often at fault; as text, as JSON, and as a picture of the type's fuse array in which each fuse
// is shaded by how often it was at fault or differed.
#pragma once

#include <string>
#include <vector>

#include "cli/cli.h"

struct YieldReportOptions {
    std::vector<std::string> logs;
    std::string svgPath;  // empty: no picture
};

// Reads every log (a damaged line is counted and skipped with a warning) and reports; exit 3
// when a log cannot be read or the picture cannot be written.
int RunYieldReport(const CliOptions& options, Console& console, const YieldReportOptions& report);
