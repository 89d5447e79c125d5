// The commands that talk to the programmer.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "production/production.h"

int RunIdent(const CliOptions& options, Console& console, CommandState& state, ChipResult& result);
int RunRead(const CliOptions& options, Console& console, CommandState& state,
            const std::string& outFile, ChipResult& result);
int RunBlank(const CliOptions& options, Console& console, CommandState& state, ChipResult& result);
int RunProgram(const CliOptions& options, Console& console, CommandState& state,
               const std::string& file, bool verify, ChipResult& result);
int RunVerify(const CliOptions& options, Console& console, CommandState& state,
              const std::string& file, ChipResult& result);
int RunAuto(const CliOptions& options, Console& console, CommandState& state,
            const std::string& file, ChipResult& result);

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
    std::string storeUrl;  // --store: where each record goes after the log; empty: nowhere
};

// `run FILE` on the programmer of each port in `ports` (empty: the options' port), one result
// per port in `results`. With several ports each gets its own link, state and thread, one word
// of the operator starts the next round of chips, and every line starts with the port. Returns
// the worst of the ports' exit codes.
int RunProduction(const CliOptions& options, Console& console,
                  const std::vector<std::string>& ports, const ProductionOptions& production,
                  Results& results);

// What a command is given when it runs: its options, where it writes, and the ports (-p, in
// order; empty: the options' port).
struct Invocation {
    const CliOptions& options;
    Console& console;
    const std::vector<std::string>& ports;
};

using MakeResult = std::function<std::unique_ptr<CliResult>()>;
// A command's work on the state the core started for it (settings, type, map, link): its exit
// code; what it found goes into the result.
using StateWork = std::function<int(const CliOptions&, Console&, CommandState&, CliResult&)>;
using PlainWork = std::function<int(const CliOptions&, Console&, CliResult&)>;

// Runs `work` on state of its own with a fresh result: once, or on every port at once, each in a
// thread of its own with its own state, every line it prints starting with the port. One result
// per port, each with its exit code and time.
Results RunOnState(const Invocation& invocation, const MakeResult& make, const StateWork& work);
// Runs `work` once, on no programmer's state.
Results RunPlain(const Invocation& invocation, const MakeResult& make, const PlainWork& work);

// The same with the result's own type R, named `name`.
template <typename R, typename Work>
Results OnState(const Invocation& invocation, const char* name, Work work) {
    return RunOnState(
        invocation, [name] { return std::make_unique<R>(name); },
        [work](const CliOptions& o, Console& c, CommandState& s, CliResult& r) {
            return work(o, c, s, static_cast<R&>(r));
        });
}
template <typename R, typename Work>
Results Plain(const Invocation& invocation, const char* name, Work work) {
    return RunPlain(
        invocation, [name] { return std::make_unique<R>(name); },
        [work](const CliOptions& o, Console& c, CliResult& r) {
            return work(o, c, static_cast<R&>(r));
        });
}

// Seconds since `start`, as the results give a command's time.
double SecondsSince(std::chrono::steady_clock::time_point start);

// The worst of the results' exit codes (WorstExitCode, outcomes/exit_codes.h).
int WorstExitCode(const Results& results);
