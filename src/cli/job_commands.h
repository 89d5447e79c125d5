// `job create`: a production job made from a checked map, and what `run --job` reads of it.
#pragma once

#include <string>

#include "cli/cli.h"
#include "production/job.h"

struct JobArguments {
    std::string file;    // the map
    std::string output;  // -o NAME.ktjob
    long stopAfterFailures = 0;
};

// Checks the map as a production run does (no --force: a job is never made of a refused map)
// and writes the job: exit 3 when the map is refused or the job cannot be written, 64 without
// -t (a job fixes the type).
int RunJobCreate(const CommandRun& run, CommandState& state, const JobArguments& arguments,
                 JobResult& result);
