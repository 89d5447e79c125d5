// What the command benchmarks share: ktprog-cli run as a process of its own with its wall time
// and CPU, the median and spread of a set of figures, and the map they program.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/temp_dir.h"

// The command measured: this build's ktprog-cli, or another (an older build to compare with)
// named in KTPROG_BENCH_CLI.
const std::string& BenchCli();

// A ktprog-cli started with its input on /dev/null and its output and errors kept in a file of
// their own, not yet waited for.
struct StartedCommand {
    pid_t pid = -1;
    std::chrono::steady_clock::time_point start;
    std::string outputPath;
};
StartedCommand StartCli(const std::vector<std::string>& args);
// Any program so started (`program` a path), its output and errors in the same kind of file.
StartedCommand StartProgram(const std::string& program, const std::vector<std::string>& args);

struct EndedCommand {
    int exitCode = -1;  // 128 + the signal when one ended it
    double wallS = 0;
    double cpuS = 0;  // user and system time of the command
    long peakKiB = 0;  // the most memory it held at once (its peak resident set)
    std::string output;  // what it printed, output and errors: shown when it failed
};
EndedCommand WaitFor(const StartedCommand& command);

struct Spread {
    double median, low, high;
};
Spread SpreadOf(std::vector<double> values);

// A JEDEC file for KT5530A (884 fuses) with about a third of them set.
std::string Map884(TempDir& dir);
