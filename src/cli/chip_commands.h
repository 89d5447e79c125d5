// The commands that talk to the programmer.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "line/production.h"

int RunIdent(const CliOptions& options, Console& console, CommandState& state);
int RunRead(const CliOptions& options, Console& console, CommandState& state,
            const std::string& outFile);
int RunBlank(const CliOptions& options, Console& console, CommandState& state);
int RunProgram(const CliOptions& options, Console& console, CommandState& state,
               const std::string& file, bool verify);
int RunVerify(const CliOptions& options, Console& console, CommandState& state,
              const std::string& file);
int RunAuto(const CliOptions& options, Console& console, CommandState& state,
            const std::string& file);

// --- Production runs and several programmers at once

// What `run` is given besides the file.
struct ProductionOptions {
    std::string file;     // empty with a job: the job holds its map
    std::string jobPath;  // --job: the map, the type and the options from it
    long count = 0;       // chips to do; 0: until the operator stops
    std::string logPath;  // the log to append a JSON line per record to; empty: none
    // Who runs it, where, for which lot (each record carries them; empty: not given).
    std::string operatorName, station, lot;
    long stopAfterFailures = 0;  // a port that fails this many chips in a row stops; 0: never
    // How long a port whose programmer went away is waited for; 0: it takes no more chips.
    double reconnectWaitSeconds = 60;
};

// `run FILE` on the programmer of each port in `ports` (empty: the options' port), one report
// per port in `reports`. With several ports each gets its own link, state and thread, one word
// of the operator starts the next chip on every port, and every line starts with the port.
// Returns the worst of the ports' exit codes.
int RunProduction(const CliOptions& options, Console& console,
                  const std::vector<std::string>& ports, const ProductionOptions& production,
                  std::vector<CommandReport>& reports);

// A command on one programmer.
using PortCommand = std::function<int(const CliOptions&, Console&, CommandState&)>;
// Starts the core on state of its own (settings, type, port) and runs `command` on it.
int RunWithOwnState(const CliOptions& options, Console& console, const PortCommand& command);
// Seconds since `start`, as the reports give a command's time.
double SecondsSince(std::chrono::steady_clock::time_point start);
// Runs `command` named `name` on every port in `ports` at once, each in a thread of its own with
// its own state, every line it prints starting with the port; one report per port in `reports`.
// Returns the worst of the ports' exit codes.
int RunOnPorts(const CliOptions& options, Console& console, const std::vector<std::string>& ports,
               const std::string& name, const PortCommand& command,
               std::vector<CommandReport>& reports);

// The worst of several exit codes: an interrupt, a usage error, a file error, a link failure, a
// device failure, success, in this order.
using line::WorstExitCode;
